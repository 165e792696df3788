# The views on screen: these programs drive the application's Qt windows and icons.
foreach(target HotkeyRecorder_test MenuBarViewModel_test ShellWindows_test SymbolIcons_test TrayIcon_test)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE vantel_app)
  endif()
endforeach()
