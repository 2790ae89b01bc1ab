# Warning flags as an INTERFACE target, linked PRIVATE so they never leak to users of a library.
add_library(kvarnlo_warnings INTERFACE)
target_compile_options(kvarnlo_warnings INTERFACE
  -Wall        # the common set
  -Wextra      # unused parameters, sign compares and friends
  -Wpedantic   # no compiler extensions
  -Wshadow     # a local hiding a field is a bug waiting to happen
  -Wnon-virtual-dtor
)
