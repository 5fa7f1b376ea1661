#pragma once
// The dialog window's painting: device contexts, bitmaps and block transfers as
// the Windows graphics interface offers them. The Win32 backend is the real GDI
// on the dialog window; the headless one keeps pixels in memory and follows the
// same colour rules, so the banner's transparency can be checked pixel by pixel.

#include <cstdint>

namespace skylift {

// A colour as the system stores it: 0x00BBGGRR. White is 0x00FFFFFF.
using ColorRef = std::uint32_t;
constexpr ColorRef Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<ColorRef>(r) | static_cast<ColorRef>(g) << 8 |
           static_cast<ColorRef>(b) << 16;
}

// A device context or a bitmap; 0 is none.
using GdiHandle = std::uintptr_t;

enum class RasterOp {
    SrcCopy,   // destination = source
    SrcAnd,    // destination = destination AND source
    SrcPaint,  // destination = destination OR source
};

enum class SystemMetric { IconWidth, IconHeight };

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

class Graphics {
  public:
    virtual ~Graphics() = default;

    // The dialog window being painted.
    virtual bool IsIconic() const = 0;
    virtual Rect GetClientRect() const = 0;
    virtual int GetSystemMetric(SystemMetric metric) const = 0;
    // A paint context on the window (text black, background white), and its end.
    virtual GdiHandle BeginPaint() = 0;
    virtual void EndPaint(GdiHandle dc) = 0;
    // Sends the window WM_ICONERASEBKGND with the context as first parameter.
    virtual void SendIconEraseBackground(GdiHandle dc) = 0;
    virtual void DrawIcon(GdiHandle dc, int x, int y, std::uintptr_t icon) = 0;

    // Memory contexts start with a 1 x 1 monochrome bitmap selected.
    virtual GdiHandle CreateCompatibleDC(GdiHandle dc) = 0;
    virtual void DeleteDC(GdiHandle dc) = 0;
    // A bitmap of the program's resources; 0 when there is none.
    virtual GdiHandle LoadBitmap(int resourceId) = 0;
    virtual GdiHandle CreateBitmap(int width, int height, unsigned planes,
                                   unsigned bitsPerPixel) = 0;
    virtual void DeleteObject(GdiHandle bitmap) = 0;
    // Selects a bitmap into a memory context; the one selected before.
    virtual GdiHandle SelectObject(GdiHandle dc, GdiHandle bitmap) = 0;
    // Both return the colour set before.
    virtual ColorRef SetBkColor(GdiHandle dc, ColorRef color) = 0;
    virtual ColorRef SetTextColor(GdiHandle dc, ColorRef color) = 0;
    // Copies w x h from (sx, sy) of src to (x, y) of dst. Colour to monochrome:
    // the source's background colour gives 1 (white), every other colour 0.
    // Monochrome to colour: 1 gives the destination's background colour, 0 its
    // text colour.
    virtual bool BitBlt(GdiHandle dst, int x, int y, int w, int h, GdiHandle src, int sx, int sy,
                        RasterOp op) = 0;
};

}  // namespace skylift
