#pragma once
// Painting without a window system: bitmaps are pixel arrays, the dialog's client
// area is a colour bitmap that tests read back. Follows the system's rules for
// monochrome bitmaps and raster operations, and records misuse (a bitmap deleted
// while selected, a context or bitmap never released).

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/graphics.h"

namespace skylift {

class HeadlessGraphics : public Graphics {
  public:
    struct IconDrawn {
        int x;
        int y;
        std::uintptr_t icon;
    };

    // The client area, filled with the dialog's background colour.
    HeadlessGraphics(int clientWidth, int clientHeight, ColorRef background);

    bool IsIconic() const override { return m_iconic; }
    Rect GetClientRect() const override;
    int GetSystemMetric(SystemMetric metric) const override;
    GdiHandle BeginPaint() override;
    void EndPaint(GdiHandle dc) override;
    void SendIconEraseBackground(GdiHandle dc) override;
    void DrawIcon(GdiHandle dc, int x, int y, std::uintptr_t icon) override;
    GdiHandle CreateCompatibleDC(GdiHandle dc) override;
    void DeleteDC(GdiHandle dc) override;
    GdiHandle LoadBitmap(int resourceId) override;
    GdiHandle CreateBitmap(int width, int height, unsigned planes, unsigned bitsPerPixel) override;
    void DeleteObject(GdiHandle bitmap) override;
    GdiHandle SelectObject(GdiHandle dc, GdiHandle bitmap) override;
    ColorRef SetBkColor(GdiHandle dc, ColorRef color) override;
    ColorRef SetTextColor(GdiHandle dc, ColorRef color) override;
    bool BitBlt(GdiHandle dst, int x, int y, int w, int h, GdiHandle src, int sx, int sy,
                RasterOp op) override;

    // Set-up and inspection for tests.
    void AddBitmapResource(int resourceId, int width, int height, std::vector<ColorRef> pixels);
    void SetIconic(bool iconic) { m_iconic = iconic; }
    void SetIconSize(int width, int height) { m_iconSize = {width, height}; }
    ColorRef ClientPixel(int x, int y) const;
    const std::vector<IconDrawn>& IconsDrawn() const { return m_iconsDrawn; }
    // The contexts given to WM_ICONERASEBKGND, in order.
    const std::vector<GdiHandle>& IconEraseMessages() const { return m_iconErase; }
    bool IsPainting() const { return m_paintDc != 0; }
    // Contexts and bitmaps created and not yet released.
    int LiveObjects() const;
    // Every misuse seen, as text; empty when all calls were sound.
    const std::vector<std::string>& Errors() const { return m_errors; }

  private:
    struct Bitmap {
        int width = 0;
        int height = 0;
        bool mono = false;
        std::vector<ColorRef> pixels;  // mono: 0 or 1
    };
    struct Context {
        GdiHandle bitmap = 0;
        ColorRef background = Rgb(255, 255, 255);
        ColorRef text = Rgb(0, 0, 0);
    };

    GdiHandle NewBitmap(Bitmap bitmap);
    Context* FindContext(GdiHandle dc);
    Bitmap* FindBitmap(GdiHandle bitmap);
    void Error(std::string text) { m_errors.push_back(std::move(text)); }

    GdiHandle m_next = 1;
    std::map<GdiHandle, Bitmap> m_bitmaps;
    std::map<GdiHandle, Context> m_contexts;
    std::map<int, Bitmap> m_resources;
    GdiHandle m_client = 0;  // the window's client area, not released
    GdiHandle m_paintDc = 0;
    bool m_iconic = false;
    std::pair<int, int> m_iconSize{32, 32};
    std::vector<IconDrawn> m_iconsDrawn;
    std::vector<GdiHandle> m_iconErase;
    std::vector<std::string> m_errors;
};

}  // namespace skylift
