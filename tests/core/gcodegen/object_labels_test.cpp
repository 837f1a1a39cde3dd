#include "core/gcodegen/GCodeObjectLabels.hpp"
#include "core/gcodegen/GCodeThumbnails.hpp"
#include "core/utils/Exception.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace Lamvex;

TEST(ObjectLabels, SanitizedNames)
{
    EXPECT_EQ(sanitize_label("Part (copy) #2"), "Part_copy_2");
    EXPECT_EQ(sanitize_label("  cube  "), "cube");
    EXPECT_EQ(sanitize_label("__cube__"), "_cube_");
    EXPECT_EQ(instance_label_name("", 0, 0), "id_0_copy_0");
    EXPECT_EQ(instance_label_name("Part (copy) #2", 2, 1), "Part_copy_2_id_2_copy_1");
}

TEST(ObjectLabels, DeclarationsPerFlavour)
{
    LabelledInstance cube;
    cube.object_name = "cube";
    cube.center = Vector2d(100., 50.5);
    cube.hull.points = {Point::new_round(scale_(90.), scale_(40.)), Point::new_round(scale_(110.), scale_(40.)),
                        Point::new_round(scale_(110.), scale_(61.)), Point::new_round(scale_(90.), scale_(61.))};
    EXPECT_EQ(label_definitions(gcfRepRapFirmware, false, 0, {}, {cube}), "M486 S0 A\"cube_id_0_copy_0\"\nM486 S-1\n");
    EXPECT_EQ(label_definitions(gcfMarlinFirmware, false, 0, {}, {cube}),
              "M486 S0\nM486 Acube_id_0_copy_0\nM486 S-1\n");
    EXPECT_EQ(label_definitions(gcfKlipper, false, 0, {}, {cube}),
              "EXCLUDE_OBJECT_DEFINE NAME=cube_id_0_copy_0 CENTER=100,50.5 "
              "POLYGON=[[90,40],[110,40],[110,61],[90,61],[90,40]]\n");
    EXPECT_EQ(label_definitions(gcfRepRapSprinter, false, 0, {}, {cube}), "");
    EXPECT_EQ(label_definitions(gcfKlipper, true, 0, {}, {cube}), "");
    EXPECT_EQ(
        label_definitions(gcfMarlinLegacy, false, 1, {Vector2d(0, 0), Vector2d(250, 0), Vector2d(250, 210)}, {cube}),
        "EXCLUDE_OBJECT_DEFINE NAME=Tessaly-PA-Calibration-Test CENTER=0,0 "
        "POLYGON=[[25,25],[225,25],[225,185],[25,185],[25,25]]\n");
}

TEST(ObjectLabels, LabelIdBits)
{
    const std::string bits = label_id_bits({3, 7, 12}, {7, 12});
    EXPECT_EQ(bits.size(), 12u);
    EXPECT_EQ(bits, base64_encode(std::string("\x06\0\0\0\0\0\0\0", 8)));
    EXPECT_EQ(bits.back(), '=');
    EXPECT_THROW((void)label_id_bits({3, 7}, {}), LogicError);
    EXPECT_THROW((void)label_id_bits({3, 7}, {5}), LogicError);
}
