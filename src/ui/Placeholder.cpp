// Removed once the kit has sources of its own.
