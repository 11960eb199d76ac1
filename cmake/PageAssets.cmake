# The embedded page: the one list of its files, the build-time settings read
# from its configuration script, and the generation of one build's assets.
#
# Cache variables:
#   LUMID_PAGE_DIR          the page's folder (default: src/)
#   LUMID_WHATSAPP_NUMBER   contact number, digits only (default: from config.js)
#   LUMID_UPDATE_ORIGIN     content-update server, http://host[:port] (default: from config.js)
#   LUMID_UPDATE_PUBLIC_KEY Ed25519 key that signs update manifests, base64 of 32
#                           bytes; empty: unsigned updates (default: from config.js)

set(LUMID_PAGE_DIR "${CMAKE_SOURCE_DIR}/src" CACHE PATH "Folder of the page that is embedded")

# Every file the executable serves, relative to LUMID_PAGE_DIR.
set(LUMID_PAGE_FILES
  index.html
  styles.css
  config.js
  app.js
  content/sections.json
  content/section-reading.json
  content/section-money.json
  content/section-health.json
  content/section-communication.json
  content/section-creativity.json
  content/section-environment.json
  content/section-career.json
  fonts/Cairo-Variable.ttf)

foreach(file IN LISTS LUMID_PAGE_FILES)
  if(NOT EXISTS "${LUMID_PAGE_DIR}/${file}")
    message(FATAL_ERROR "The page file ${LUMID_PAGE_DIR}/${file} is missing; the executable embeds it.")
  endif()
endforeach()

# config.js is the single source of the settings' defaults.
set(LUMID_CONFIG_SOURCE "${LUMID_PAGE_DIR}/config.js")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${LUMID_CONFIG_SOURCE}")
file(READ "${LUMID_CONFIG_SOURCE}" LUMID_CONFIG_TEXT)

set(LUMID_NUMBER_FIELD_REGEX "(whatsappNumber[ \t]*:[ \t]*[\"'])([^\"']*)([\"'])")
set(LUMID_ORIGIN_FIELD_REGEX "(updateOrigin[ \t]*:[ \t]*[\"'])([^\"']*)([\"'])")
set(LUMID_KEY_FIELD_REGEX "(updatePublicKey[ \t]*:[ \t]*[\"'])([^\"']*)([\"'])")

# Reads a field's default from config.js into a cache variable. A value that a
# user set stays; one that only mirrored the old default follows config.js.
function(lumid_setting_from_config variable field_regex description)
  if(NOT LUMID_CONFIG_TEXT MATCHES "${field_regex}")
    message(FATAL_ERROR "${LUMID_CONFIG_SOURCE} has no value for ${variable}")
  endif()
  set(default "${CMAKE_MATCH_2}")
  if(NOT DEFINED CACHE{${variable}} OR "${${variable}}" STREQUAL "${_${variable}_DEFAULT}")
    set(${variable} "${default}" CACHE STRING "${description}" FORCE)
  endif()
  set(_${variable}_DEFAULT "${default}" CACHE INTERNAL "")
endfunction()

lumid_setting_from_config(LUMID_WHATSAPP_NUMBER "${LUMID_NUMBER_FIELD_REGEX}"
  "Contact (WhatsApp) number: digits only, international form without +")
lumid_setting_from_config(LUMID_UPDATE_ORIGIN "${LUMID_ORIGIN_FIELD_REGEX}"
  "Origin of the content-update server: http://host[:port]")
lumid_setting_from_config(LUMID_UPDATE_PUBLIC_KEY "${LUMID_KEY_FIELD_REGEX}"
  "Ed25519 public key of content updates (base64 of 32 bytes); empty for unsigned updates")

set(LUMID_ORIGIN_REGEX "^http://[A-Za-z0-9.-]+(:[0-9]+)?$")
if(NOT LUMID_WHATSAPP_NUMBER MATCHES "^[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]([0-9]?[0-9]?[0-9]?[0-9]?[0-9]?)$")
  message(FATAL_ERROR "LUMID_WHATSAPP_NUMBER must be 10 to 15 digits, got '${LUMID_WHATSAPP_NUMBER}'")
endif()
# Empty, or the base64 text of exactly 32 bytes.
function(lumid_check_public_key name key)
  string(LENGTH "${key}" length)
  if(NOT key STREQUAL "" AND NOT (length EQUAL 44 AND key MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$"))
    message(FATAL_ERROR "The update public key of ${name} must be empty or base64 of 32 bytes (44 characters), got '${key}'")
  endif()
endfunction()
lumid_check_public_key(LUMID_UPDATE_PUBLIC_KEY "${LUMID_UPDATE_PUBLIC_KEY}")
if(NOT LUMID_UPDATE_ORIGIN MATCHES "${LUMID_ORIGIN_REGEX}")
  message(FATAL_ERROR "LUMID_UPDATE_ORIGIN must be http://host[:port] without a path, got '${LUMID_UPDATE_ORIGIN}'")
endif()

set(LUMID_EMBED_TOOL_TARGET lumid_embed_assets)

# lumid_generate_page(<name> <update-origin> <update-public-key> <out-sources-var> <out-include-dir-var>)
# Writes, under the build tree, the config.js of one build (settings filled in),
# the header with its settings, and the rule that embeds its page.
function(lumid_generate_page name update_origin update_public_key out_sources out_include_dir)
  if(NOT update_origin MATCHES "${LUMID_ORIGIN_REGEX}")
    message(FATAL_ERROR "The update origin of ${name} must be http://host[:port], got '${update_origin}'")
  endif()
  lumid_check_public_key(${name} "${update_public_key}")
  set(dir "${CMAKE_BINARY_DIR}/generated/${name}")

  string(REGEX REPLACE "${LUMID_NUMBER_FIELD_REGEX}" "\\1${LUMID_WHATSAPP_NUMBER}\\3" text "${LUMID_CONFIG_TEXT}")
  string(REGEX REPLACE "${LUMID_ORIGIN_FIELD_REGEX}" "\\1${update_origin}\\3" text "${text}")
  string(REGEX REPLACE "${LUMID_KEY_FIELD_REGEX}" "\\1${update_public_key}\\3" text "${text}")
  file(WRITE "${dir}/config.js.in" "${text}")
  configure_file("${dir}/config.js.in" "${dir}/page/config.js" COPYONLY)

  file(WRITE "${dir}/lumid_build_config.h.in"
    "// Build-time settings of this build (generated from the page's config.js).\n"
    "#pragma once\n\n#include <string_view>\n\n"
    "namespace lumid::build {\n"
    "inline constexpr std::string_view WHATSAPP_NUMBER = \"${LUMID_WHATSAPP_NUMBER}\";\n"
    "inline constexpr std::string_view UPDATE_ORIGIN = \"${update_origin}\";\n"
    "}  // namespace lumid::build\n")
  configure_file("${dir}/lumid_build_config.h.in" "${dir}/include/lumid_build_config.h" COPYONLY)

  set(entries "")
  set(inputs "")
  set(manifest "")
  foreach(file IN LISTS LUMID_PAGE_FILES)
    if(file STREQUAL "config.js")
      set(source "${dir}/page/config.js")
    else()
      set(source "${LUMID_PAGE_DIR}/${file}")
    endif()
    list(APPEND entries "/${file}=${source}")
    list(APPEND inputs "${source}")
    string(APPEND manifest "/${file}\t${source}\n")
  endforeach()
  # The list of embedded files and their sources, for tests that compare them.
  file(WRITE "${dir}/page_manifest.tsv.in" "${manifest}")
  configure_file("${dir}/page_manifest.tsv.in" "${dir}/page_manifest.tsv" COPYONLY)

  add_custom_command(
    OUTPUT "${dir}/page_assets.cpp"
    COMMAND ${LUMID_EMBED_TOOL_TARGET} "${dir}/page_assets.cpp" page_assets ${entries}
    DEPENDS ${LUMID_EMBED_TOOL_TARGET} ${inputs}
    COMMENT "Embedding the page of ${name}"
    VERBATIM)

  set(${out_sources} "${dir}/page_assets.cpp" PARENT_SCOPE)
  set(${out_include_dir} "${dir}/include" PARENT_SCOPE)
endfunction()
