# Sanitizers for the whole tree, one set per build folder:
#   ZORVIA_SANITIZE  AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer.
#   ZORVIA_TSAN      ThreadSanitizer; cannot be combined with the first.
if(ZORVIA_SANITIZE AND ZORVIA_TSAN)
    message(FATAL_ERROR "ZORVIA_SANITIZE and ZORVIA_TSAN exclude each other: use two build folders")
endif()
if(ZORVIA_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
if(ZORVIA_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
