# The leaf vertex programs, read from their resource list
# (resources/LeafShaders.rc), for the dependencies of every resource script
# that includes that list.
include(${CMAKE_CURRENT_LIST_DIR}/ResourceList.cmake)
tarnholm_resource_list(${PROJECT_SOURCE_DIR}/resources/LeafShaders.rc TARNHOLM_LEAF_SHADERS)
