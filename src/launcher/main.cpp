// The program: hands its arguments, as bytes, to the main library's entry.
extern "C" int Quorvane_Tessaly_main_utf8(int argc, char **argv);

int main(int argc, char **argv)
{
    return Quorvane_Tessaly_main_utf8(argc, argv);
}
