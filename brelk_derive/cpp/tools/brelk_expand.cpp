// Placeholder until the CLI lands.
int main() { return 2; }
