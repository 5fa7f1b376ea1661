#include "dialog/skylift_dlg.h"
#include "resources/resource_ids.h"

namespace skylift {

namespace {

// The banner's place above the group box, in client pixels: its own 352 x 76.
constexpr Rect kBannerRect{105, 10, 457, 86};
constexpr ColorRef kBannerTransparent = Rgb(255, 255, 255);

}  // namespace

void CSkyliftDlg::OnPaint(Graphics& graphics) {
    if (graphics.IsIconic()) {
        const GdiHandle dc = graphics.BeginPaint();
        graphics.SendIconEraseBackground(dc);
        const int cxIcon = graphics.GetSystemMetric(SystemMetric::IconWidth);
        const int cyIcon = graphics.GetSystemMetric(SystemMetric::IconHeight);
        const Rect rect = graphics.GetClientRect();
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        graphics.DrawIcon(dc, x, y, m_hIcon);
        graphics.EndPaint(dc);
        return;
    }
    // The dialog's own painting of its background and controls runs after this.
    const GdiHandle dc = graphics.BeginPaint();
    DrawTransparentBitmap(graphics, dc, IDB_BANNER, kBannerRect, kBannerTransparent);
    graphics.EndPaint(dc);
}

void CSkyliftDlg::DrawTransparentBitmap(Graphics& graphics, GdiHandle target, int bitmapId,
                                        const Rect& rect, ColorRef transparent) {
    const int w = rect.Width();
    const int h = rect.Height();
    const GdiHandle picture = graphics.LoadBitmap(bitmapId);
    const GdiHandle imageDc = graphics.CreateCompatibleDC(target);
    const GdiHandle maskDc = graphics.CreateCompatibleDC(target);
    const GdiHandle mask = graphics.CreateBitmap(w, h, 1, 1);
    if (picture != 0 && imageDc != 0 && maskDc != 0 && mask != 0) {
        const GdiHandle oldImage = graphics.SelectObject(imageDc, picture);
        const GdiHandle oldMask = graphics.SelectObject(maskDc, mask);

        // Mask: white where the picture has the transparent colour.
        graphics.SetBkColor(imageDc, transparent);
        graphics.BitBlt(maskDc, 0, 0, w, h, imageDc, 0, 0, RasterOp::SrcCopy);

        // Transparent pixels of the picture become black, so OR leaves the screen.
        graphics.SetBkColor(imageDc, Rgb(0, 0, 0));
        graphics.SetTextColor(imageDc, Rgb(255, 255, 255));
        graphics.BitBlt(imageDc, 0, 0, w, h, maskDc, 0, 0, RasterOp::SrcAnd);

        // Black hole in the picture's shape, then the picture into it.
        graphics.BitBlt(target, rect.left, rect.top, w, h, maskDc, 0, 0, RasterOp::SrcAnd);
        graphics.BitBlt(target, rect.left, rect.top, w, h, imageDc, 0, 0, RasterOp::SrcPaint);

        graphics.SelectObject(imageDc, oldImage);
        graphics.SelectObject(maskDc, oldMask);
    }
    if (mask != 0) graphics.DeleteObject(mask);
    if (maskDc != 0) graphics.DeleteDC(maskDc);
    if (imageDc != 0) graphics.DeleteDC(imageDc);
    if (picture != 0) graphics.DeleteObject(picture);
}

}  // namespace skylift
