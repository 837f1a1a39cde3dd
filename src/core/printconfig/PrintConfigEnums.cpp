#include "core/printconfig/PrintConfigEnums.hpp"

namespace Lamvex {

EnumNamesList names_by_value(const EnumNameMap &map)
{
    int largest = 0;
    for (const auto &kv : map)
        if (kv.second > largest)
            largest = kv.second;
    EnumNamesList names(size_t(largest) + 1);
    for (const auto &kv : map)
        if (kv.second >= 0)
            names[size_t(kv.second)] = kv.first;
    return names;
}

template <> const EnumNameMap &ConfigOptionEnum<AuthorizationType>::name_map()
{
    static const EnumNameMap m{
        {"key", atKeyPassword},
        {"user", atUserPassword},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<AuthorizationType>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<BedType>::name_map()
{
    static const EnumNameMap m{
        {"Default Plate", btDefault},
        {"Cool Plate", btPC},
        {"Engineering Plate", btEP},
        {"High Temp Plate", btPEI},
        {"Textured PEI Plate", btPTE},
        {"Textured Cool Plate", btPCT},
        {"Graphic Effect Plate", btPGE},
        {"Adhera Plate", btAdhera},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<BedType>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<BrimType>::name_map()
{
    static const EnumNameMap m{
        {"auto_brim", btAutoBrim},
        {"brim_ears", btEar},
        {"painted", btPainted},
        {"outer_only", btOuterOnly},
        {"inner_only", btInnerOnly},
        {"outer_and_inner", btOuterAndInner},
        {"no_brim", btNoBrim},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<BrimType>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<CounterboreHoleBridgingOption>::name_map()
{
    static const EnumNameMap m{
        {"none", chbNone},
        {"partiallybridge", chbBridges},
        {"sacrificiallayer", chbFilled},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<CounterboreHoleBridgingOption>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<DraftShield>::name_map()
{
    static const EnumNameMap m{
        {"disabled", dsDisabled},
        {"enabled", dsEnabled},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<DraftShield>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<EnableExtraBridgeLayer>::name_map()
{
    static const EnumNameMap m{
        {"disabled", eblDisabled},
        {"external_bridge_only", eblExternalBridgeOnly},
        {"internal_bridge_only", eblInternalBridgeOnly},
        {"apply_to_all", eblApplyToAll},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<EnableExtraBridgeLayer>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<EnsureVerticalShellThickness>::name_map()
{
    static const EnumNameMap m{
        {"none", evstNone},
        {"ensure_critical_only", evstCriticalOnly},
        {"ensure_moderate", evstModerate},
        {"ensure_all", evstAll},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<EnsureVerticalShellThickness>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<FlowType>::name_map()
{
    static const EnumNameMap m{
        {"standard", ftStandard},
        {"high_flow", ftHighFlow},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<FlowType>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<FuzzySkinMode>::name_map()
{
    static const EnumNameMap m{
        {"displacement", fsmDisplacement},
        {"extrusion", fsmExtrusion},
        {"combined", fsmCombined},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<FuzzySkinMode>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<FuzzySkinType>::name_map()
{
    static const EnumNameMap m{
        {"none", fstNone},
        {"external", fstExternal},
        {"all", fstAll},
        {"allwalls", fstAllWalls},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<FuzzySkinType>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<GCodeFlavor>::name_map()
{
    static const EnumNameMap m{
        {"marlin", gcfMarlinLegacy},
        {"klipper", gcfKlipper},
        {"reprapfirmware", gcfRepRapFirmware},
        {"marlin2", gcfMarlinFirmware},
        {"reprap", gcfRepRapSprinter},
        {"repetier", gcfRepetier},
        {"teacup", gcfTeacup},
        {"makerware", gcfMakerWare},
        {"sailfish", gcfSailfish},
        {"mach3", gcfMach3},
        {"machinekit", gcfMachinekit},
        {"smoothie", gcfSmoothie},
        {"no-extrusion", gcfNoExtrusion},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<GCodeFlavor>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<GCodeThumbnailsFormat>::name_map()
{
    static const EnumNameMap m{
        {"PNG", gtfPNG},
        {"JPG", gtfJPG},
        {"QOI", gtfQOI},
        {"BTT_TFT", gtfBTT_TFT},
        {"COLPIC", gtfColPic},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<GCodeThumbnailsFormat>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<GapFillTarget>::name_map()
{
    static const EnumNameMap m{
        {"everywhere", gftEverywhere},
        {"topbottom", gftTopBottom},
        {"nowhere", gftNowhere},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<GapFillTarget>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<InfillPattern>::name_map()
{
    static const EnumNameMap m{
        {"monotonic", ipMonotonic},
        {"monotonicline", ipMonotonicLine},
        {"rectilinear", ipRectilinear},
        {"alignedrectilinear", ipAlignedRectilinear},
        {"zigzag", ipZigZag},
        {"crosszag", ipCrossZag},
        {"lockedzag", ipLockedZag},
        {"line", ipLine},
        {"grid", ipGrid},
        {"triangles", ipTriangles},
        {"tri-hexagon", ipStars},
        {"cubic", ipCubic},
        {"adaptivecubic", ipAdaptiveCubic},
        {"quartercubic", ipQuarterCubic},
        {"supportcubic", ipSupportCubic},
        {"lightning", ipLightning},
        {"honeycomb", ipHoneycomb},
        {"3dhoneycomb", ip3DHoneycomb},
        {"lateral-honeycomb", ipLateralHoneycomb},
        {"lateral-lattice", ipLateralLattice},
        {"crosshatch", ipCrossHatch},
        {"tpmsd", ipTpmsD},
        {"tpmsfk", ipTpmsFK},
        {"gyroid", ipGyroid},
        {"concentric", ipConcentric},
        {"hilbertcurve", ipHilbertCurve},
        {"archimedeanchords", ipArchimedeanChords},
        {"octagramspiral", ipOctagramSpiral},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<InfillPattern>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<InternalBridgeFilter>::name_map()
{
    static const EnumNameMap m{
        {"disabled", ibfDisabled},
        {"limited", ibfLimited},
        {"nofilter", ibfNofilter},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<InternalBridgeFilter>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<IroningType>::name_map()
{
    static const EnumNameMap m{
        {"no ironing", itNoIroning},
        {"top", itTopSurfaces},
        {"topmost", itTopmostOnly},
        {"solid", itAllSolid},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<IroningType>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<LayerSeq>::name_map()
{
    static const EnumNameMap m{
        {"Auto", flsAuto},
        {"Customize", flsCustomize},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<LayerSeq>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<LiftEnforceSurfaces>::name_map()
{
    static const EnumNameMap m{
        {"All Surfaces", lesAllSurfaces},
        {"Top Only", lesTopOnly},
        {"Bottom Only", lesBottomOnly},
        {"Top and Bottom", lesTopAndBottom},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<LiftEnforceSurfaces>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<NoiseType>::name_map()
{
    static const EnumNameMap m{
        {"classic", ntClassic},
        {"perlin", ntPerlin},
        {"billow", ntBillow},
        {"ridgedmulti", ntRidgedMulti},
        {"voronoi", ntVoronoi},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<NoiseType>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<NozzleType>::name_map()
{
    static const EnumNameMap m = [] {
        EnumNameMap names;
        for (const NozzleTypeEntry &e : nozzle_type_entries)
            names.emplace(e.name, e.type);
        return names;
    }();
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<NozzleType>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

const std::unordered_map<NozzleType, std::string> &nozzle_type_names()
{
    static const std::unordered_map<NozzleType, std::string> names = [] {
        std::unordered_map<NozzleType, std::string> out;
        for (const NozzleTypeEntry &e : nozzle_type_entries)
            out.emplace(e.type, e.name);
        return out;
    }();
    return names;
}

const std::unordered_map<std::string, NozzleType> &nozzle_types_by_name()
{
    static const std::unordered_map<std::string, NozzleType> types = [] {
        std::unordered_map<std::string, NozzleType> out;
        for (const NozzleTypeEntry &e : nozzle_type_entries)
            out.emplace(e.name, e.type);
        return out;
    }();
    return types;
}

std::string nozzle_type_name(NozzleType type)
{
    const auto &names = nozzle_type_names();
    const auto it = names.find(type);
    return it == names.end() ? std::string() : it->second;
}

NozzleType nozzle_type_from_name(const std::string &name)
{
    const auto &types = nozzle_types_by_name();
    const auto it = types.find(name);
    return it == types.end() ? ntUndefine : it->second;
}

template <> const EnumNameMap &ConfigOptionEnum<OverhangThresholdLevel>::name_map()
{
    static const EnumNameMap m{
        {"0%", otl0},
        {"10%", otl10},
        {"25%", otl25},
        {"50%", otl50},
        {"75%", otl75},
        {"95%", otl95},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<OverhangThresholdLevel>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<PerimeterGeneratorType>::name_map()
{
    static const EnumNameMap m{
        {"classic", pgtClassic},
        {"arachne", pgtArachne},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<PerimeterGeneratorType>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<PrintHostType>::name_map()
{
    static const EnumNameMap m{
        {"meldorlink", htMeldorLink},
        {"meldorconnect", htMeldorConnect},
        {"octoprint", htOctoPrint},
        {"duet", htDuet},
        {"flashair", htFlashAir},
        {"astrobox", htAstroBox},
        {"repetier", htRepetier},
        {"mks", htMKS},
        {"esp3d", htESP3D},
        {"crealityprint", htCrealityPrint},
        {"obico", htObico},
        {"flashforge", htFlashforge},
        {"simplyprint", htSimplyPrint},
        {"elegoolink", htElegooLink},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<PrintHostType>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<PrintOrder>::name_map()
{
    static const EnumNameMap m{
        {"default", poDefault},
        {"as_obj_list", poAsObjectList},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<PrintOrder>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<PrintSequence>::name_map()
{
    static const EnumNameMap m{
        {"by layer", psByLayer},
        {"by object", psByObject},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<PrintSequence>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<PrinterStructure>::name_map()
{
    static const EnumNameMap m{
        {"undefine", psUndefine},
        {"corexy", psCoreXY},
        {"i3", psI3},
        {"hbot", psHbot},
        {"delta", psDelta},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<PrinterStructure>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<PrinterTechnology>::name_map()
{
    static const EnumNameMap m{
        {"FFF", ptFFF},
        {"SLA", ptSLA},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<PrinterTechnology>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<SLADisplayOrientation>::name_map()
{
    static const EnumNameMap m{
        {"landscape", sladoLandscape},
        {"portrait", sladoPortrait},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<SLADisplayOrientation>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<SLAMaterialSpeed>::name_map()
{
    static const EnumNameMap m{
        {"slow", slamsSlow},
        {"fast", slamsFast},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<SLAMaterialSpeed>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<SLAPillarConnectionMode>::name_map()
{
    static const EnumNameMap m{
        {"zigzag", slapcmZigZag},
        {"cross", slapcmCross},
        {"dynamic", slapcmDynamic},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<SLAPillarConnectionMode>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<SeamPosition>::name_map()
{
    static const EnumNameMap m{
        {"nearest", spNearest},
        {"aligned", spAligned},
        {"aligned_back", spAlignedBack},
        {"back", spRear},
        {"random", spRandom},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<SeamPosition>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<SeamScarfType>::name_map()
{
    static const EnumNameMap m{
        {"none", sstNone},
        {"external", sstExternal},
        {"all", sstAll},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<SeamScarfType>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<SkirtType>::name_map()
{
    static const EnumNameMap m{
        {"combined", stCombined},
        {"perobject", stPerObject},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<SkirtType>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<SlicingMode>::name_map()
{
    static const EnumNameMap m{
        {"regular", smRegular},
        {"even_odd", smEvenOdd},
        {"close_holes", smCloseHoles},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<SlicingMode>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<SupportMaterialInterfacePattern>::name_map()
{
    static const EnumNameMap m{
        {"auto", smipAuto},
        {"rectilinear", smipRectilinear},
        {"concentric", smipConcentric},
        {"rectilinear_interlaced", smipRectilinearInterlaced},
        {"grid", smipGrid},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<SupportMaterialInterfacePattern>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<SupportMaterialPattern>::name_map()
{
    static const EnumNameMap m{
        {"default", smpDefault},
        {"rectilinear", smpRectilinear},
        {"rectilinear-grid", smpRectilinearGrid},
        {"honeycomb", smpHoneycomb},
        {"lightning", smpLightning},
        {"hollow", smpNone},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<SupportMaterialPattern>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<SupportMaterialStyle>::name_map()
{
    static const EnumNameMap m{
        {"default", smsDefault},
        {"grid", smsGrid},
        {"snug", smsSnug},
        {"tree_slim", smsTreeSlim},
        {"tree_strong", smsTreeStrong},
        {"tree_hybrid", smsTreeHybrid},
        {"organic", smsTreeOrganic},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<SupportMaterialStyle>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<SupportType>::name_map()
{
    static const EnumNameMap m{
        {"normal(auto)", stNormalAuto},
        {"tree(auto)", stTreeAuto},
        {"normal(manual)", stNormal},
        {"tree(manual)", stTree},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<SupportType>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<TimelapseType>::name_map()
{
    static const EnumNameMap m{
        {"0", tlTraditional},
        {"1", tlSmooth},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<TimelapseType>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<WallDirection>::name_map()
{
    static const EnumNameMap m{
        {"auto", wdAuto},
        {"ccw", wdCCW},
        {"cw", wdCW},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<WallDirection>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<WallInfillOrder>::name_map()
{
    static const EnumNameMap m{
        {"inner wall/outer wall/infill", wioInnerOuterInfill},
        {"outer wall/inner wall/infill", wioOuterInnerInfill},
        {"infill/inner wall/outer wall", wioInfillInnerOuter},
        {"infill/outer wall/inner wall", wioInfillOuterInner},
        {"inner-outer-inner wall/infill", wioInnerOuterInnerInfill},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<WallInfillOrder>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<WallSequence>::name_map()
{
    static const EnumNameMap m{
        {"inner wall/outer wall", wsInnerOuter},
        {"outer wall/inner wall", wsOuterInner},
        {"inner-outer-inner wall", wsInnerOuterInner},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<WallSequence>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<WipeTowerWallType>::name_map()
{
    static const EnumNameMap m{
        {"rectangle", wtwRectangle},
        {"cone", wtwCone},
        {"rib", wtwRib},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<WipeTowerWallType>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

template <> const EnumNameMap &ConfigOptionEnum<ZHopKind>::name_map()
{
    static const EnumNameMap m{
        {"Auto Lift", zhkAutoLift},
        {"Normal Lift", zhkNormalLift},
        {"Slope Lift", zhkSlopeLift},
        {"Spiral Lift", zhkSpiralLift},
    };
    return m;
}
template <> const EnumNamesList &ConfigOptionEnum<ZHopKind>::names_list()
{
    static const EnumNamesList l = names_by_value(name_map());
    return l;
}

namespace {

template<class T> EnumInfo enum_info(const char *type_name)
{
    return {type_name, [] { return &ConfigOptionEnum<T>::name_map(); },
            [] { return &ConfigOptionEnum<T>::names_list(); }};
}

} // namespace

const std::vector<EnumInfo> &all_enum_infos()
{
    static const std::vector<EnumInfo> infos{
        enum_info<AuthorizationType>("AuthorizationType"),
        enum_info<BedType>("BedType"),
        enum_info<BrimType>("BrimType"),
        enum_info<CounterboreHoleBridgingOption>("CounterboreHoleBridgingOption"),
        enum_info<DraftShield>("DraftShield"),
        enum_info<EnableExtraBridgeLayer>("EnableExtraBridgeLayer"),
        enum_info<EnsureVerticalShellThickness>("EnsureVerticalShellThickness"),
        enum_info<FlowType>("FlowType"),
        enum_info<FuzzySkinMode>("FuzzySkinMode"),
        enum_info<FuzzySkinType>("FuzzySkinType"),
        enum_info<GCodeFlavor>("GCodeFlavor"),
        enum_info<GCodeThumbnailsFormat>("GCodeThumbnailsFormat"),
        enum_info<GapFillTarget>("GapFillTarget"),
        enum_info<InfillPattern>("InfillPattern"),
        enum_info<InternalBridgeFilter>("InternalBridgeFilter"),
        enum_info<IroningType>("IroningType"),
        enum_info<LayerSeq>("LayerSeq"),
        enum_info<LiftEnforceSurfaces>("LiftEnforceSurfaces"),
        enum_info<NoiseType>("NoiseType"),
        enum_info<NozzleType>("NozzleType"),
        enum_info<OverhangThresholdLevel>("OverhangThresholdLevel"),
        enum_info<PerimeterGeneratorType>("PerimeterGeneratorType"),
        enum_info<PrintHostType>("PrintHostType"),
        enum_info<PrintOrder>("PrintOrder"),
        enum_info<PrintSequence>("PrintSequence"),
        enum_info<PrinterStructure>("PrinterStructure"),
        enum_info<PrinterTechnology>("PrinterTechnology"),
        enum_info<SLADisplayOrientation>("SLADisplayOrientation"),
        enum_info<SLAMaterialSpeed>("SLAMaterialSpeed"),
        enum_info<SLAPillarConnectionMode>("SLAPillarConnectionMode"),
        enum_info<SeamPosition>("SeamPosition"),
        enum_info<SeamScarfType>("SeamScarfType"),
        enum_info<SkirtType>("SkirtType"),
        enum_info<SlicingMode>("SlicingMode"),
        enum_info<SupportMaterialInterfacePattern>("SupportMaterialInterfacePattern"),
        enum_info<SupportMaterialPattern>("SupportMaterialPattern"),
        enum_info<SupportMaterialStyle>("SupportMaterialStyle"),
        enum_info<SupportType>("SupportType"),
        enum_info<TimelapseType>("TimelapseType"),
        enum_info<WallDirection>("WallDirection"),
        enum_info<WallInfillOrder>("WallInfillOrder"),
        enum_info<WallSequence>("WallSequence"),
        enum_info<WipeTowerWallType>("WipeTowerWallType"),
        enum_info<ZHopKind>("ZHopKind"),
    };
    return infos;
}

} // namespace Lamvex
