#pragma once
// The painting seam on the real graphics interface, for one WM_PAINT of a window.

#include "framework/graphics.h"
#include "platform/win32/win32_windows.h"

namespace skylift {

class Win32Graphics : public Graphics {
  public:
    Win32Graphics(HWND window, HINSTANCE instance) : m_window(window), m_instance(instance) {}

    bool IsIconic() const override;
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

  private:
    HWND m_window;
    HINSTANCE m_instance;
    PAINTSTRUCT m_paint = {};
};

}  // namespace skylift
