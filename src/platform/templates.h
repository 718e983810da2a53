// Template objects ("pf_..."), read from JSON files in assets/templates and instantiated by name,
// and the skeleton data they refer to, read from assets/skeletons.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/object.h"
#include "platform/skeleton.h"
#include "platform/sprite.h"

namespace kw {

class dev_log;

class template_library {
public:
    // Loads every *.json of the two folders. A file that is not valid names itself and the place in err.
    bool load(const std::string& templates_dir, const std::string& skeletons_dir, const sprite_library& sprites,
              std::string& err);
    // Builds a copy of the template under parent. Unknown names answer an empty handle and a log line.
    obj_ref instantiate(world& w, std::string_view name, obj_ref parent, dev_log* log = nullptr) const;
    bool has(std::string_view name) const;
    const skeleton_data* skeleton(std::string_view name) const;

    std::vector<std::string> template_names() const;
    std::vector<const skeleton_data*> skeletons() const;
    // Adds or replaces a template from JSON text (tests and tools).
    bool add(std::string_view name, const std::string& json_text, std::string& err);

private:
    struct node;
    // where: the file (or the name given to add); place: the object's path of names in the template
    bool parse_node(const nlohmann::json& j, node& out, const std::string& where, const std::string& place,
                    std::string& err) const;
    bool parse_template(const nlohmann::json& j, node& out, const std::string& where, const std::string& name,
                        std::string& err) const;
    obj_ref build(world& w, const node& n, obj_ref parent) const;

    const sprite_library* sprites_ = nullptr;
    std::vector<std::unique_ptr<skeleton_data>> skeletons_;
    std::vector<std::pair<std::string, std::shared_ptr<node>>> templates_;
};

}  // namespace kw
