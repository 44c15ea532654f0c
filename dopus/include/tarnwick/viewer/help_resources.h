// The texts that ship inside each host module as raw-data resources, listed
// by their index resources: the help catalogue (HELP_INDEX), loaded once per
// module on a detached job and handed to every window that asked, and the
// built-in scripts (SCRIPT_INDEX) and templates (TEMPLATE_INDEX), read anew
// on each call. Resources come from the module that holds this code.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/panels/display/help_catalogue.h"

namespace tarnwick::dopus {

// One index entry: its name as the index spells it and a view of its
// resource's bytes in the module's image (empty when the resource is missing).
struct IndexedResource {
    std::string name;
    std::span<const uint8_t> text;
};

// The entries of the index resource `index_name`, each read as `prefix` and
// its name upper-cased; empty when the index is missing or empty.
std::vector<IndexedResource> read_resource_index(std::string_view index_name, std::string_view prefix);
std::vector<IndexedResource> load_script_index();    // SCRIPT_INDEX, "SCRIPT_"
std::vector<IndexedResource> load_template_index();  // TEMPLATE_INDEX, "TEMPLATE_"

// Every help text of HELP_INDEX in index order.
HelpCatalogue load_help_catalogue();

// Posts `message` (both parameters 0) to `window` once the catalogue is
// ready, at once when it already is. At most 16 windows wait at a time; a
// window beyond them gets no notice (a later request, once the catalogue is
// published, is answered at once).
void request_help_catalogue(HWND window, uint32_t message);

// The published catalogue, or null while it is not loaded. It lives until
// the module is unloaded and is never changed again.
std::shared_ptr<const HelpCatalogue> help_catalogue();

}  // namespace tarnwick::dopus
