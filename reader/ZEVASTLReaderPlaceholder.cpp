// Placeholder until the reading pipeline lands.
