# Script: copies program IN to OUT with a few bytes after its end, which Windows' loader ignores:
# the installer tests' "older build", different in content from the one that updates it.
get_filename_component(folder "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
file(COPY_FILE "${IN}" "${OUT}")
file(APPEND "${OUT}" "an older build")
