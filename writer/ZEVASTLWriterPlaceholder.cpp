// Placeholder until the writing pipeline lands.
