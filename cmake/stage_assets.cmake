# Copies the game's assets, without the drawings (assets/art is baked, not read), beside the
# programs: cmake -DSRC=assets -DDST=build/assets -P stage_assets.cmake. The folder is made anew,
# so a removed asset goes too; .staged marks it whole.
if(NOT SRC OR NOT DST)
  message(FATAL_ERROR "stage_assets.cmake needs -DSRC=<assets> -DDST=<folder>")
endif()
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*)
list(FILTER files EXCLUDE REGEX "^art/")
file(REMOVE_RECURSE ${DST})
foreach(f ${files})
  get_filename_component(dir ${f} DIRECTORY)
  file(COPY ${SRC}/${f} DESTINATION ${DST}/${dir})
endforeach()
list(LENGTH files count)
file(WRITE ${DST}/.staged "${count} files ${LIST_HASH}\n")
