# The files of the effect library, read from the one resource list
# (resources/EffectLibrary.rc), for the dependencies of every resource script
# that includes that list.
include(${CMAKE_CURRENT_LIST_DIR}/ResourceList.cmake)
tarnholm_resource_list(${PROJECT_SOURCE_DIR}/resources/EffectLibrary.rc TARNHOLM_EFFECT_LIBRARY)
