#include "flash/bind_flash_library.h"

#include "engine/open_flash_engine.h"

namespace skylift {

std::unique_ptr<FlashLibrary> BindFlashLibrary(const std::string&, Clock& clock,
                                               SerialLineFactory lines, std::string* note) {
    if (note) *note = "open flash engine";
    return std::make_unique<OpenFlashEngine>(std::move(lines), clock);
}

}  // namespace skylift
