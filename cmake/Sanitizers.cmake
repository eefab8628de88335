# AddressSanitizer and UndefinedBehaviorSanitizer for everything linked with
# yearcal_sanitizers. Any report stops the process, so a test that trips one
# fails.
add_library(yearcal_sanitizers INTERFACE)

if(yearcal_sanitize)
  set(yearcal_sanitizer_flags
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(yearcal_sanitizers INTERFACE ${yearcal_sanitizer_flags})
  target_link_options(yearcal_sanitizers INTERFACE ${yearcal_sanitizer_flags})
endif()
