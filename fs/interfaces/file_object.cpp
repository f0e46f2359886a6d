// The error slot of every file-system object and the root of the control
// chain.
#include "fs/interfaces/file_object.h"

#include <utility>

namespace {

// Every record stored in this file carries this module id, and its location id tells which
// operation stored it.
constexpr uint32_t kModuleId = 0xa9be4c92;
constexpr uint32_t kControlNotSupported = 0x2e410001;

}  // namespace

// The end of the control chain, reached when no subclass knew the code: like the file defaults, it
// keeps any error that is already pending.
void file_object::control(control_request&) {
    store_error_if_none(kControlNotSupported, kModuleId, Common::NotSupported);
}

// Resetting after the move leaves the slot cleared whatever a moved-from error holds, so a second
// call answers no error.
Common::Error file_object::take_error() {
    Common::Error pending = std::move(last_error);
    last_error = Common::NoError;
    return pending;
}

bool file_object::is_ok() const { return !last_error.IsError(); }

void file_object::store_error(uint32_t location_id, uint32_t module_id, uint32_t code) {
    last_error = Common::Error(location_id, module_id, code);
}

void file_object::store_error_if_none(uint32_t location_id, uint32_t module_id, uint32_t code) {
    if (is_ok()) store_error(location_id, module_id, code);
}
