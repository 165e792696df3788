# The audio test programs as one target, so that a sanitizer build can make only these.
add_custom_target(audio_tests)
foreach(source IN LISTS sources)
  get_filename_component(name ${source} NAME_WE)
  add_dependencies(audio_tests ${name})
endforeach()
