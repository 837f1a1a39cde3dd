#ifndef LAMVEX_CLI_CLI_HPP
#define LAMVEX_CLI_CLI_HPP

// The command-line front end: one object per call of the library's main
// entry. It reads the command line, and either hands over to the graphical
// application or runs headless: it loads models and settings files, checks
// them, runs the actions in their given order (slicing each plate among them)
// and ends with a result code (core/config/CliResultCodes.hpp).

#include "cli/CliRunState.hpp"
#include "core/model/Model.hpp"
#include "core/printconfig/PrintConfig.hpp"

#include <string>
#include <vector>

namespace Lamvex {

class CLI
{
public:
    // @pre argv holds argc texts followed by a null pointer.
    int run(int argc, char **argv);

    // Parses the command line into cli_options and sorts the keys given into
    // actions and transforms. False (after the parser's message, an empty line
    // on standard error and the usage on standard output) when it is not usable.
    bool setup(int argc, char **argv);

    DynamicPrintAndCLIConfig cli_options;
    DynamicPrintConfig loaded_config;
    DynamicPrintConfig command_line_print_config;
    std::vector<std::string> input_files;
    std::vector<std::string> actions;
    std::vector<std::string> transforms;
    std::vector<Model> models;

private:
    int run_headless(int argc, char **argv);
    int failure_exit(int code);

    int read_switches();
    int load_input_files();
    int choose_plate();
    int load_settings_files();
    int check_compatibility();
    int update_settings();
    int complete_configuration();
    int apply_transforms();
    int run_actions();
    int slice_plates();
    int check_plate(Model &model, const DynamicPrintConfig &full, int plate_index);
    int process_plate(Model &model, const DynamicPrintConfig &full, int plate_index);
    int export_settings(const std::string &file);
    int export_stls(const std::string &dir);
    int finish_run();

    CliRunState m_state;
    // The full configuration a plate is sliced with, built from loaded_config
    // over the FFF defaults (command-line values applied per plate).
    DynamicPrintConfig m_full_config;
    // For each non-option argument, the switch written right before it when
    // that switch is a boolean without "=" (else empty): "--check 0" makes "0"
    // an input file, which is almost never what was meant.
    std::vector<std::string> m_switch_before_input;
};

} // namespace Lamvex

#endif
