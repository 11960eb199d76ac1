// The application's identity, window and security policy, fixed at build time.
#pragma once

#include "shell/context.h"

namespace lumid::app {

inline constexpr const char* kProductName = "لوميد · رحلة المهارات";
inline constexpr const char* kVersion = "0.1.2";
inline constexpr const char* kIdentifier = "com.lumid.skills";
inline constexpr const char* kDescription = "لوميد · رحلة المهارات — تطبيق تعليمي خيري مجاني، صدقة جارية عن روح الوالدين";

// Builds the context of this build (its page, update origin and icon).
shell::Context make_context();

}  // namespace lumid::app
