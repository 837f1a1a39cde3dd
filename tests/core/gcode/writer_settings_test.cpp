#include "core/gcode/GCodeWriter.hpp"
#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

using namespace Lamvex;

namespace {

DynamicPrintConfig settings_config(GCodeFlavor flavor)
{
    DynamicPrintConfig c;
    c.set_key_value("gcode_flavor", new ConfigOptionEnum<GCodeFlavor>(flavor));
    c.set_key_value("filament_diameter", new ConfigOptionFloats({1.75}));
    c.set_key_value("machine_max_acceleration_extruding", new ConfigOptionFloats({8000.}));
    c.set_key_value("machine_max_acceleration_travel", new ConfigOptionFloats({5000.}));
    c.set_key_value("machine_max_jerk_x", new ConfigOptionFloats({9.}));
    c.set_key_value("machine_max_jerk_y", new ConfigOptionFloats({8.}));
    c.set_key_value("machine_max_jerk_z", new ConfigOptionFloats({0.4}));
    c.set_key_value("machine_max_jerk_e", new ConfigOptionFloats({12.}));
    c.set_key_value("machine_max_junction_deviation", new ConfigOptionFloats({0.02}));
    c.set_key_value("accel_to_decel_enable", new ConfigOptionBools({false}));
    c.set_key_value("accel_to_decel_factor", new ConfigOptionPercents({50.}));
    c.set_key_value("auxiliary_fan", new ConfigOptionBool(false));
    c.set_key_value("single_extruder_multi_material", new ConfigOptionBool(false));
    return c;
}

struct SettingsWriter
{
    explicit SettingsWriter(const DynamicPrintConfig &config, bool comments = true,
                            std::vector<unsigned int> tools = {0})
    {
        w.load_print_config(config);
        w.assign_extruders(tools);
        w.tool_select(tools.front());
        w.set_comments_enabled(comments);
    }
    GCodeEmitter w;
};

} // namespace

TEST(GCodeEmitterSettings, NozzleTemperaturePerFlavour)
{
    struct Case
    {
        GCodeFlavor flavor;
        bool wait;
        int tool;
        const char *text;
    };
    // clang-format off
    const Case cases[] = {
        {gcfMarlinFirmware, false, -1, "M104 S210 ; set nozzle temperature\n"},
        {gcfMarlinFirmware, true, -1, "M109 S210 ; set nozzle temperature and wait for it to be reached\n"},
        {gcfMarlinFirmware, true, 1, "M109 S210 T1 ; set nozzle temperature and wait for it to be reached\n"},
        {gcfRepRapFirmware, false, 1, "G10 S210 P1 ; set nozzle temperature\n"},
        {gcfRepRapFirmware, true, -1, "G10 S210 ; set nozzle temperature\nM116 ; wait for temperature to be reached\n"},
        {gcfTeacup, true, -1, "M104 S210 ; set nozzle temperature\nM116 ; wait for temperature to be reached\n"},
        {gcfMach3, false, 0, "M104 P210 T0 ; set nozzle temperature\n"},
        {gcfMachinekit, true, -1, "M109 P210 ; set nozzle temperature and wait for it to be reached\n"},
        {gcfMakerWare, true, -1, ""},
        {gcfSailfish, true, 0, ""},
        {gcfSailfish, false, 0, "M104 S210 T0 ; set nozzle temperature\n"},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(GCodeEmitter::nozzle_temperature_command(210, c.flavor, c.wait, c.tool, ""), c.text)
            << int(c.flavor) << " wait " << c.wait;
    EXPECT_EQ(GCodeEmitter::nozzle_temperature_command(200, gcfKlipper, false, -1, "preheat"), "M104 S200 ; preheat\n");
}

TEST(GCodeEmitterSettings, NozzleTemperatureToolWordOnlyWithSeveralNozzles)
{
    SettingsWriter single(settings_config(gcfMarlinFirmware));
    EXPECT_EQ(single.w.nozzle_temperature_command(215, false, 0), "M104 S215 ; set nozzle temperature\n");
    SettingsWriter two(settings_config(gcfMarlinFirmware), true, {0, 1});
    EXPECT_EQ(two.w.nozzle_temperature_command(215, false, 1), "M104 S215 T1 ; set nozzle temperature\n");
    DynamicPrintConfig shared = settings_config(gcfMarlinFirmware);
    shared.set_key_value("single_extruder_multi_material", new ConfigOptionBool(true));
    SettingsWriter one_nozzle(shared, true, {0, 1});
    EXPECT_EQ(one_nozzle.w.nozzle_temperature_command(215, false, 1), "M104 S215 ; set nozzle temperature\n");
}

// A negative temperature would be written as a huge unsigned number by a
// firmware-facing cast; it is refused instead.
TEST(GCodeEmitterSettings, NegativeTemperaturesAreRefused)
{
    SettingsWriter s(settings_config(gcfMarlinFirmware));
    EXPECT_THROW(s.w.nozzle_temperature_command(-5, true, 0), InvalidArgument);
    EXPECT_THROW(s.w.bed_temperature_command(-1, false), InvalidArgument);
    EXPECT_THROW(s.w.chamber_temperature_command(-40, true), InvalidArgument);
    // The refused bed temperature was not recorded.
    EXPECT_EQ(s.w.bed_temperature_command(50, false), "M140 S50 ; set bed temperature\n");
    EXPECT_THROW(s.w.bed_temperature_command(-50, false), InvalidArgument);
    EXPECT_EQ(s.w.bed_temperature_command(50, false), "");
}

TEST(GCodeEmitterSettings, BedTemperatureOnlyOnChange)
{
    SettingsWriter s(settings_config(gcfMarlinFirmware));
    EXPECT_EQ(s.w.bed_temperature_command(60, false), "M140 S60 ; set bed temperature\n");
    EXPECT_EQ(s.w.bed_temperature_command(60, false), "");
    EXPECT_EQ(s.w.bed_temperature_command(60, true), "M190 S60 ; set bed temperature and wait for it to be reached\n");
    EXPECT_EQ(s.w.bed_temperature_command(60, true), "");
    EXPECT_EQ(s.w.bed_temperature_command(60, false), "");
    EXPECT_EQ(s.w.bed_temperature_command(55, false), "M140 S55 ; set bed temperature\n");
}

TEST(GCodeEmitterSettings, ChamberTemperature)
{
    SettingsWriter plain(settings_config(gcfMarlinFirmware));
    EXPECT_EQ(plain.w.chamber_temperature_command(45, false), "M141 S45;set chamber_temperature\n");
    EXPECT_EQ(plain.w.chamber_temperature_command(45, false), "M141 S45;set chamber_temperature\n");
    EXPECT_EQ(plain.w.chamber_temperature_command(45, true),
              "M191 S45 ;set chamber_temperature and wait for it to be reached\n");
    DynamicPrintConfig aux = settings_config(gcfMarlinFirmware);
    aux.set_key_value("auxiliary_fan", new ConfigOptionBool(true));
    SettingsWriter fan(aux);
    EXPECT_EQ(fan.w.chamber_temperature_command(45, true),
              "M106 P2 S255 \nM191 S45 ;set chamber_temperature and wait for it to be reached\nM106 P2 S0 \n");
}

TEST(GCodeEmitterSettings, FanCommands)
{
    struct Case
    {
        GCodeFlavor flavor;
        double speed;
        bool comments;
        const char *text;
    };
    // clang-format off
    const Case cases[] = {
        {gcfMarlinLegacy, 100., false, "M106 S255\n"}, {gcfMarlinLegacy, 50., false, "M106 S127\n"},
        {gcfMarlinLegacy, 0., false, "M106 S0\n"},     {gcfSailfish, 40., false, "M126\n"},
        {gcfMakerWare, 0., true, "M127 ; disable fan\n"}, {gcfMach3, 100., true, "M106 P255 ; enable fan\n"},
        {gcfMachinekit, 20., false, "M106 P51\n"},     {gcfKlipper, 0., true, "M106 S0 ; disable fan\n"},
        {gcfMarlinLegacy, 150., false, "M106 S255\n"}, {gcfMarlinLegacy, -3., false, "M106 S0\n"},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(GCodeEmitter::part_fan_command(c.flavor, c.speed, c.comments), c.text)
            << int(c.flavor) << " " << c.speed;
    EXPECT_THROW(GCodeEmitter::part_fan_command(gcfMarlinLegacy, std::nan(""), false), InvalidArgument);

    EXPECT_EQ(GCodeEmitter::auxiliary_fan_command(100., true), "M106 P2 S255 ; enable additional fan \n");
    EXPECT_EQ(GCodeEmitter::auxiliary_fan_command(0., true), "M106 P2 S0 ; disable additional fan \n");
    EXPECT_EQ(GCodeEmitter::auxiliary_fan_command(50., false), "M106 P2 S127\n");
    EXPECT_EQ(GCodeEmitter::exhaust_fan_command(60., true), "M106 P3 S153\n");
    EXPECT_EQ(GCodeEmitter::exhaust_fan_command(60., false), "M106 P3 S153");
}

TEST(GCodeEmitterSettings, AccelerationSlotsPerFlavour)
{
    SettingsWriter m2(settings_config(gcfMarlinFirmware));
    EXPECT_EQ(m2.w.acceleration_command(AccelKind::Travel, 10000), "M204 T5000 ; adjust acceleration\n");
    EXPECT_EQ(m2.w.acceleration_command(AccelKind::Travel, 10000), "");
    EXPECT_EQ(m2.w.acceleration_command(AccelKind::Print, 5000), "M204 P5000 ; adjust acceleration\n");
    EXPECT_EQ(m2.w.acceleration_command(AccelKind::Print, 9000), "M204 P8000 ; adjust acceleration\n");
    EXPECT_EQ(m2.w.acceleration_command(AccelKind::Print, 0), "");

    // One slot and no travel limit on "marlin".
    SettingsWriter m1(settings_config(gcfMarlinLegacy));
    EXPECT_EQ(m1.w.acceleration_command(AccelKind::Travel, 5000), "M204 S5000 ; adjust acceleration\n");
    EXPECT_EQ(m1.w.acceleration_command(AccelKind::Print, 5000), "");

    SettingsWriter repetier(settings_config(gcfRepetier), false);
    EXPECT_EQ(repetier.w.acceleration_command(AccelKind::Print, 1500), "M201 X1500 Y1500\n");
    EXPECT_EQ(repetier.w.acceleration_command(AccelKind::Travel, 3000), "M202 X3000 Y3000\n");

    DynamicPrintConfig klipper = settings_config(gcfKlipper);
    klipper.set_key_value("accel_to_decel_enable", new ConfigOptionBools({true}));
    SettingsWriter k(klipper);
    EXPECT_EQ(k.w.acceleration_command(AccelKind::Print, 3001),
              "SET_VELOCITY_LIMIT ACCEL=3001 ACCEL_TO_DECEL=1500.5 ; adjust ACCEL_TO_DECEL ; adjust acceleration\n");
}

TEST(GCodeEmitterSettings, KlipperAccelAndJerk)
{
    SettingsWriter k(settings_config(gcfKlipper));
    EXPECT_EQ(k.w.set_accel_and_jerk(9000, 12.),
              "SET_VELOCITY_LIMIT ACCEL=8000 SQUARE_CORNER_VELOCITY=8 ; adjust VELOCITY_LIMIT(accel/jerk)\n");
    EXPECT_EQ(k.w.set_accel_and_jerk(8000, 8.), "");
    EXPECT_EQ(k.w.set_accel_and_jerk(8000, 5.5), "SET_VELOCITY_LIMIT SQUARE_CORNER_VELOCITY=5.5 ; adjust "
                                                 "VELOCITY_LIMIT(accel/jerk)\n");
    SettingsWriter m(settings_config(gcfMarlinFirmware));
    EXPECT_THROW(m.w.set_accel_and_jerk(1000, 5.), RuntimeError);
}

TEST(GCodeEmitterSettings, JerkOnlyOnChange)
{
    SettingsWriter m(settings_config(gcfMarlinFirmware));
    EXPECT_EQ(m.w.jerk_command(10.), "M205 X9 Y8 ; adjust jerk\n");
    EXPECT_EQ(m.w.jerk_command(10.00005), "");
    EXPECT_EQ(m.w.jerk_command(7.25), "M205 X7.25 Y7.25 ; adjust jerk\n");
    EXPECT_EQ(m.w.jerk_command(0.005), "");
    EXPECT_EQ(m.w.jerk_command(std::nan("")), "");
    m.w.set_dvk_printer(true);
    EXPECT_EQ(m.w.jerk_command(5.), "M205 X5 Y5 Z0.4 E12 ; adjust jerk\n");
    SettingsWriter k(settings_config(gcfKlipper), false);
    EXPECT_EQ(k.w.jerk_command(20.), "SET_VELOCITY_LIMIT SQUARE_CORNER_VELOCITY=8\n");
    // Machines without limits take the jerk as it is.
    SettingsWriter r(settings_config(gcfRepRapSprinter), false);
    EXPECT_EQ(r.w.jerk_command(20.), "M205 X20 Y20\n");
}

TEST(GCodeEmitterSettings, JunctionDeviationOnlyOnMarlin2)
{
    SettingsWriter m2(settings_config(gcfMarlinFirmware));
    EXPECT_EQ(m2.w.junction_deviation_command(0.05), "M205 J0.020 ; Junction Deviation\n");
    EXPECT_EQ(m2.w.junction_deviation_command(0.013), "M205 J0.013 ; Junction Deviation\n");
    EXPECT_EQ(m2.w.junction_deviation_command(0.013), "M205 J0.013 ; Junction Deviation\n");
    EXPECT_EQ(m2.w.junction_deviation_command(0.), "");
    SettingsWriter m1(settings_config(gcfMarlinLegacy));
    EXPECT_EQ(m1.w.junction_deviation_command(0.05), "");
}

TEST(GCodeEmitterSettings, PressureAdvance)
{
    struct Case
    {
        GCodeFlavor flavor;
        bool dvk;
        double value;
        const char *text;
    };
    // clang-format off
    const Case cases[] = {
        {gcfKlipper, false, 0.04, "SET_PRESSURE_ADVANCE ADVANCE=0.04; Override pressure advance value\n"},
        {gcfRepRapFirmware, false, 0.04, "M572 D0 S0.04; Override pressure advance value\n"},
        {gcfMarlinFirmware, false, 0.12345, "M900 K0.1235; Override pressure advance value\n"},
        {gcfMarlinFirmware, false, 0., "M900 K0; Override pressure advance value\n"},
        {gcfKlipper, true, 0.04, "M900 K0.04 L1000 M10 ; Override pressure advance value\n"},
        {gcfKlipper, false, -1., ""},
        {gcfKlipper, false, std::numeric_limits<double>::quiet_NaN(), ""},
    };
    // clang-format on
    for (const Case &c : cases) {
        SettingsWriter s(settings_config(c.flavor));
        s.w.set_dvk_printer(c.dvk);
        EXPECT_EQ(s.w.pressure_advance_command(c.value), c.text) << int(c.flavor) << " " << c.value;
    }
}

TEST(GCodeEmitterSettings, InputShaper)
{
    SettingsWriter k(settings_config(gcfKlipper));
    EXPECT_EQ(k.w.input_shaper_command('A', 40.f, 0.1f),
              "SET_INPUT_SHAPER SHAPER_FREQ_X=40.00 SHAPER_FREQ_Y=40.00 DAMPING_RATIO_X=0.100 DAMPING_RATIO_Y=0.100 ; "
              "Override input shaping\n");
    EXPECT_EQ(k.w.input_shaper_command('Y', 52.5f, 0.f),
              "SET_INPUT_SHAPER SHAPER_FREQ_Y=52.50 ; Override input shaping\n");
    SettingsWriter m(settings_config(gcfMarlinFirmware), false);
    EXPECT_EQ(m.w.input_shaper_command('X', 40.f, 0.15f), "M593 X F40.00 D0.150\n");
    EXPECT_EQ(m.w.input_shaper_command('A', 0.f, 0.f), "M593\n");
    for (auto bad : {std::make_tuple('X', -1.f, 0.1f), std::make_tuple('X', 40.f, 1.5f),
                     std::make_tuple('Q', 40.f, 0.1f), std::make_tuple('X', std::nanf(""), 0.1f)}) {
        try {
            m.w.input_shaper_command(std::get<0>(bad), std::get<1>(bad), std::get<2>(bad));
            ADD_FAILURE() << "no error for axis " << std::get<0>(bad);
        } catch (const RuntimeError &e) {
            EXPECT_EQ(std::string(e.what()).rfind("Invalid input shaping parameters: freq=", 0), 0u) << e.what();
        }
    }
    try {
        m.w.input_shaper_command('X', -1.f, 0.5f);
    } catch (const RuntimeError &e) {
        EXPECT_STREQ(e.what(), "Invalid input shaping parameters: freq=-1.000000, damp=0.500000");
    }
}

// Limits apply only to the flavours that read them from the machine settings.
TEST(GCodeEmitterSettings, MachineLimitsPerFlavour)
{
    struct Case
    {
        GCodeFlavor flavor;
        unsigned int print;
        unsigned int travel;
    };
    const Case cases[] = {{gcfMarlinLegacy, 8000, 0},      {gcfKlipper, 8000, 0}, {gcfRepRapFirmware, 8000, 5000},
                          {gcfMarlinFirmware, 8000, 5000}, {gcfRepetier, 0, 0},   {gcfSmoothie, 0, 0}};
    for (const Case &c : cases) {
        SettingsWriter s(settings_config(c.flavor));
        EXPECT_EQ(s.w.max_print_acceleration(), c.print) << int(c.flavor);
        EXPECT_EQ(s.w.max_travel_acceleration(), c.travel) << int(c.flavor);
    }
}

// Limits from a hostile configuration saturate or vanish instead of wrapping around.
TEST(GCodeEmitterSettings, OutlandishMachineLimits)
{
    DynamicPrintConfig config = settings_config(gcfMarlinFirmware);
    config.set_key_value("machine_max_acceleration_extruding", new ConfigOptionFloats({1e30}));
    config.set_key_value("machine_max_acceleration_travel", new ConfigOptionFloats({-500.}));
    SettingsWriter s(config);
    EXPECT_EQ(s.w.max_print_acceleration(), std::numeric_limits<unsigned int>::max());
    EXPECT_EQ(s.w.max_travel_acceleration(), 0u);
    EXPECT_EQ(s.w.acceleration_command(AccelKind::Travel, 20000), "M204 T20000 ; adjust acceleration\n");
}
