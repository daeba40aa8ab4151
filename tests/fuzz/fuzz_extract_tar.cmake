set(BRINDLE_FUZZ_LIBS brindle_setup)
