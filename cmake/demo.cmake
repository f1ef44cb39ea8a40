# Runs kotune on the bundled example: a fresh synthetic Ko.exe and examples/Ko.cfg
# in DEMO_DIR, then shows what kodump reads back from it. Invoked by the "demo" target.
file(REMOVE_RECURSE "${DEMO_DIR}")
file(MAKE_DIRECTORY "${DEMO_DIR}")
execute_process(COMMAND "${MAKE_SAMPLE_EXE}" "${DEMO_DIR}/Ko.exe" COMMAND_ERROR_IS_FATAL ANY)
file(COPY_FILE "${EXAMPLE_CFG}" "${DEMO_DIR}/Ko.cfg")
message(STATUS "kotune in ${DEMO_DIR}:")
execute_process(COMMAND "${KOTUNE}" WORKING_DIRECTORY "${DEMO_DIR}" RESULT_VARIABLE status)
message(STATUS "kotune exit status: ${status}")
message(STATUS "kodump's view of ${DEMO_DIR}/Ko.exe after the customization:")
execute_process(COMMAND "${KODUMP}" WORKING_DIRECTORY "${DEMO_DIR}" RESULT_VARIABLE status)
message(STATUS "kodump exit status: ${status}")
