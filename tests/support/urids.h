// The URID map and unmap an LV2 host hands a plug-in: a URI's number is its
// place in the list, from 1.
#pragma once
#include <lv2/urid/urid.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zt {

struct Urids {
    std::vector<std::string> uris;
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
                         auto& u = static_cast<Urids*>(h)->uris;
                         auto it = std::find(u.begin(), u.end(), uri);
                         if (it != u.end()) return LV2_URID(it - u.begin() + 1);
                         u.push_back(uri);
                         return LV2_URID(u.size());
                     }};
    LV2_URID_Unmap unmap{this, [](LV2_URID_Unmap_Handle h, LV2_URID id) -> const char* {
                             auto& u = static_cast<Urids*>(h)->uris;
                             return id >= 1 && id <= u.size() ? u[id - 1].c_str() : nullptr;
                         }};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
    const LV2_Feature* features[3] = {&mapFeature, &unmapFeature, nullptr};
};

}  // namespace zt
