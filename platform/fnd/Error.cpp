#include "fnd/Error.h"

#include <cstring>

#include "fnd/Log.h"

namespace fnd {

std::string Error::localizedDescription() const {
    auto it = userInfo.find(kLocalizedDescriptionKey);
    if (it != userInfo.end() && it->second.isString()) return *it->second.string();
    return format("The operation couldn\u2019t be completed. (%s error %lld.)", domain.c_str(),
                  static_cast<long long>(code));
}

Error Error::posix(int err, const std::string& path) {
    Dictionary info;
    info[kLocalizedDescriptionKey] = std::string(std::strerror(err));
    if (!path.empty()) info[kFilePathErrorKey] = path;
    return Error(kPOSIXErrorDomain, err, std::move(info));
}

}  // namespace fnd
