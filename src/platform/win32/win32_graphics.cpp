#include "platform/win32/win32_graphics.h"

namespace skylift {

namespace {

HDC Dc(GdiHandle handle) { return reinterpret_cast<HDC>(handle); }
GdiHandle Handle(const void* object) { return reinterpret_cast<GdiHandle>(object); }

}  // namespace

bool Win32Graphics::IsIconic() const { return ::IsIconic(m_window) != 0; }

Rect Win32Graphics::GetClientRect() const {
    RECT rect = {};
    ::GetClientRect(m_window, &rect);
    return {rect.left, rect.top, rect.right, rect.bottom};
}

int Win32Graphics::GetSystemMetric(SystemMetric metric) const {
    return GetSystemMetrics(metric == SystemMetric::IconWidth ? SM_CXICON : SM_CYICON);
}

GdiHandle Win32Graphics::BeginPaint() { return Handle(::BeginPaint(m_window, &m_paint)); }

void Win32Graphics::EndPaint(GdiHandle) { ::EndPaint(m_window, &m_paint); }

void Win32Graphics::SendIconEraseBackground(GdiHandle dc) {
    SendMessageA(m_window, WM_ICONERASEBKGND, static_cast<WPARAM>(dc), 0);
}

void Win32Graphics::DrawIcon(GdiHandle dc, int x, int y, std::uintptr_t icon) {
    ::DrawIcon(Dc(dc), x, y, reinterpret_cast<HICON>(icon));
}

GdiHandle Win32Graphics::CreateCompatibleDC(GdiHandle dc) {
    return Handle(::CreateCompatibleDC(Dc(dc)));
}

void Win32Graphics::DeleteDC(GdiHandle dc) { ::DeleteDC(Dc(dc)); }

GdiHandle Win32Graphics::LoadBitmap(int resourceId) {
    return Handle(LoadBitmapA(m_instance, MAKEINTRESOURCEA(resourceId)));
}

GdiHandle Win32Graphics::CreateBitmap(int width, int height, unsigned planes,
                                      unsigned bitsPerPixel) {
    return Handle(::CreateBitmap(width, height, planes, bitsPerPixel, nullptr));
}

void Win32Graphics::DeleteObject(GdiHandle bitmap) {
    ::DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
}

GdiHandle Win32Graphics::SelectObject(GdiHandle dc, GdiHandle bitmap) {
    return Handle(::SelectObject(Dc(dc), reinterpret_cast<HGDIOBJ>(bitmap)));
}

ColorRef Win32Graphics::SetBkColor(GdiHandle dc, ColorRef color) {
    return ::SetBkColor(Dc(dc), color);
}

ColorRef Win32Graphics::SetTextColor(GdiHandle dc, ColorRef color) {
    return ::SetTextColor(Dc(dc), color);
}

bool Win32Graphics::BitBlt(GdiHandle dst, int x, int y, int w, int h, GdiHandle src, int sx, int sy,
                           RasterOp op) {
    DWORD rop = SRCCOPY;
    if (op == RasterOp::SrcAnd) rop = SRCAND;
    if (op == RasterOp::SrcPaint) rop = SRCPAINT;
    return ::BitBlt(Dc(dst), x, y, w, h, Dc(src), sx, sy, rop) != 0;
}

}  // namespace skylift
