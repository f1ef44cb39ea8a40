# The layers of src/, lowest first: each may use only the ones before it. The
# last two are the programs' own code: kodump's, then kotune's, which speaks
# kodump's words in --diff and --list. The build makes one static library of
# each, linked to the one below, and cmake/check_layers.cmake checks the
# includes against the same order.
set(KOTUNE_LAYERS base platform files disk rewrite diag target config front dump run)
