// Entry routine of osmi_lmi. Filled in as the components land.
int main(int, const char**) { return 0; }
