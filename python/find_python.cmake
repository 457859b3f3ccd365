# What the Python module needs: an interpreter with its headers and NumPy, and pybind11. Sets
# MARVOLEN_PYTHON_DEPS_FOUND.
#
# The module is built for Python3_EXECUTABLE when it is given. Otherwise for the first python3 on
# the PATH that imports NumPy (the module's one runtime need): a version manager's shim first on the
# PATH may lead to an interpreter without the system's packages, for which the module would build
# but never import.
if(NOT Python3_EXECUTABLE)
  string(REPLACE ":" ";" marvolen_path "$ENV{PATH}")
  foreach(dir IN LISTS marvolen_path)
    if(dir AND EXISTS "${dir}/python3")
      execute_process(COMMAND "${dir}/python3" -c "import numpy" RESULT_VARIABLE marvolen_numpy
                      OUTPUT_QUIET ERROR_QUIET)
      if(marvolen_numpy EQUAL 0)
        set(Python3_EXECUTABLE "${dir}/python3" CACHE FILEPATH "The Python interpreter the module is built for")
        break()
      endif()
    endif()
  endforeach()
endif()
find_package(Python3 3.8 COMPONENTS Interpreter Development.Module QUIET)
set(MARVOLEN_PYTHON_DEPS_FOUND OFF)
if(Python3_FOUND)
  find_package(pybind11 CONFIG QUIET)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import numpy" RESULT_VARIABLE marvolen_no_numpy
                  OUTPUT_QUIET ERROR_QUIET)
  if(pybind11_FOUND AND NOT marvolen_no_numpy)
    set(MARVOLEN_PYTHON_DEPS_FOUND ON)
  endif()
endif()
