# The layers of src/, lowest first: each may use only the ones before it.
# The build makes one static library of each, linked to the one below, and
# cmake/check_layers.cmake checks the includes against the same order.
set(KOTUNE_LAYERS base platform files disk rewrite diag target config front)
# The two programs' own code: above every layer, and apart from each other.
set(KOTUNE_PROGRAM_LAYERS dump run)
