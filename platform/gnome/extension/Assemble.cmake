# Builds the GNOME Shell extension from its one shared body, in the two forms GNOME Shell loads:
# scripts using `imports` (43 and 44) and ES modules (45 and later). Its names come from the
# vendor's web address in app/VendorSite.h, so moving the site renames everything together:
#   host          www.tintara.example
#   uuid          tintara@tintara.example
#   D-Bus name    example.tintara.Tintara.ScreenColor (also the interface)
#   object path   /example/tintara/Tintara/ScreenColor
# Raise the version with every change of the extension: the program replaces an installed copy
# only by a newer one.
set(TINTARA_GNOME_EXTENSION_VERSION 4)

set(extension_dir ${CMAKE_CURRENT_LIST_DIR})
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/app/VendorSite.h ${extension_dir}/service.js
    ${extension_dir}/imports-head.js ${extension_dir}/imports-tail.js
    ${extension_dir}/modules-head.js ${extension_dir}/modules-tail.js
    ${extension_dir}/metadata.json.in)

file(STRINGS ${PROJECT_SOURCE_DIR}/app/VendorSite.h vendor_root_line REGEX "root = ")
string(REGEX MATCH "https?://([^\"/]+)" vendor_url "${vendor_root_line}")
set(vendor_host ${CMAKE_MATCH_1})
string(REGEX REPLACE "^www\\." "" vendor_domain "${vendor_host}")
string(REPLACE "." ";" domain_parts "${vendor_domain}")
list(REVERSE domain_parts)
list(JOIN domain_parts "." reversed_domain)
list(JOIN domain_parts "/" domain_path)

set(TINTARA_GNOME_EXTENSION_UUID "tintara@${vendor_domain}")
set(TINTARA_GNOME_BUS_NAME "${reversed_domain}.Tintara.ScreenColor")
set(TINTARA_GNOME_OBJECT_PATH "/${domain_path}/Tintara/ScreenColor")
set(TINTARA_GNOME_EXTENSION_DIR ${PROJECT_BINARY_DIR}/gnome-shell-extension)

function(tintara_assemble_extension form shell_versions)
    file(READ ${extension_dir}/${form}-head.js head)
    file(READ ${extension_dir}/service.js body)
    file(READ ${extension_dir}/${form}-tail.js tail)
    if(form STREQUAL "modules")
        # A module's top-level names are its own; `var` is only needed by the script form.
        string(REPLACE "var ScreenColorService" "const ScreenColorService" body "${body}")
    endif()
    set(BUS_NAME ${TINTARA_GNOME_BUS_NAME})
    set(OBJECT_PATH ${TINTARA_GNOME_OBJECT_PATH})
    set(VERSION ${TINTARA_GNOME_EXTENSION_VERSION})
    set(UUID ${TINTARA_GNOME_EXTENSION_UUID})
    set(URL ${vendor_url})
    set(SHELL_VERSIONS ${shell_versions})
    string(CONFIGURE "${head}${body}${tail}" script @ONLY)
    file(WRITE ${TINTARA_GNOME_EXTENSION_DIR}/${form}-extension.js.new "${script}")
    configure_file(${TINTARA_GNOME_EXTENSION_DIR}/${form}-extension.js.new
        ${TINTARA_GNOME_EXTENSION_DIR}/${form}/extension.js COPYONLY)
    configure_file(${extension_dir}/metadata.json.in
        ${TINTARA_GNOME_EXTENSION_DIR}/${form}/metadata.json @ONLY)
endfunction()

# The GNOME Shell versions the extension is declared for end with the newest it is tested on (48,
# in tools/test-gnome): on a newer one the program says so instead of asking for a login that
# GNOME Shell would answer by refusing the extension again.
tintara_assemble_extension(imports "\"43\", \"44\"")
tintara_assemble_extension(modules "\"45\", \"46\", \"47\", \"48\"")

configure_file(${extension_dir}/extension.qrc.in ${TINTARA_GNOME_EXTENSION_DIR}/extension.qrc
    COPYONLY)
