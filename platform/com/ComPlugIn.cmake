# haulwise_com_plugin(<target>): a COM plug-in library built with hidden
# visibility that exports only DllGetClassObject, DllCanUnloadNow,
# DllRegisterServer and DllUnregisterServer (static libraries linked into it
# included).
function(haulwise_com_plugin target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${HAULWISE_COM_PLUGIN_EXPORTS}"
    "LINKER:--exclude-libs,ALL")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${HAULWISE_COM_PLUGIN_EXPORTS})
  target_link_libraries(${target} PRIVATE haulwise_platform haulwise_flags)
endfunction()
set(HAULWISE_COM_PLUGIN_EXPORTS ${CMAKE_CURRENT_LIST_DIR}/ComPlugIn.exports)
