// Placeholder until the host is written.
int main() { return 1; }
