// The save store. Filled in by the save-store work: XML form, load with defaults on any damage,
// crash-safe write.
#include "core/general.h"
#include "platform/runtime.h"

namespace kw {

void general::init_save_data() { save1 = save_data{}; }

void general::data_load() {}

void general::data_save() {}

std::string save_to_xml(const save_data&) { return {}; }

bool save_from_xml(std::string_view, save_data&, std::string& err) {
    err = "not yet";
    return false;
}

}  // namespace kw
