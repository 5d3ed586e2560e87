# aceops.dll: exports what src/entry/aceops.def lists, imports the run time from
# libifcoremd.dll through an import library made from runtime/libifcoremd.def,
# so the host's own run time serves it. Our stand-in is built under the same
# DLL name for the tests only; it is never installed.
set_target_properties(aceops PROPERTIES PREFIX "")
target_sources(aceops PRIVATE ${PROJECT_SOURCE_DIR}/src/entry/aceops.def)

set(ACEOPS_IFCOREMD_IMPORTS ${PROJECT_BINARY_DIR}/ifcoremd/libifcoremd.dll.a)
add_custom_command(OUTPUT ${ACEOPS_IFCOREMD_IMPORTS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/ifcoremd
  COMMAND ${CMAKE_DLLTOOL} --input-def ${PROJECT_SOURCE_DIR}/runtime/libifcoremd.def
    --dllname libifcoremd.dll --output-lib ${ACEOPS_IFCOREMD_IMPORTS}
  DEPENDS ${PROJECT_SOURCE_DIR}/runtime/libifcoremd.def
  COMMENT "Import library for libifcoremd.dll" VERBATIM)
add_custom_target(aceops_ifcoremd_imports DEPENDS ${ACEOPS_IFCOREMD_IMPORTS})
add_dependencies(aceops aceops_ifcoremd_imports)
target_link_libraries(aceops PRIVATE ${ACEOPS_IFCOREMD_IMPORTS})
set_target_properties(aceops PROPERTIES LINK_DEPENDS ${ACEOPS_IFCOREMD_IMPORTS})

set_target_properties(aceops_hostrt PROPERTIES OUTPUT_NAME ifcoremd)
