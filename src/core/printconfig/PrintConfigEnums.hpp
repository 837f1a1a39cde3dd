#ifndef LAMVEX_CORE_PRINTCONFIG_PRINTCONFIGENUMS_HPP
#define LAMVEX_CORE_PRINTCONFIG_PRINTCONFIGENUMS_HPP

// The enumerations of the print options and their stored names. An
// enumeration value is an integer inside the program and a name in every
// file, project and command line; each enumeration has one name map (name to
// value) and one names list (value to name), built on first use and never
// changed afterwards.

#include "core/config/Config.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Lamvex {

// A list with one entry per value from 0 to the largest value of the map;
// values without a name get an empty entry. An empty map gives one empty entry.
EnumNamesList names_by_value(const EnumNameMap &map);

enum AuthorizationType : int {
    atKeyPassword = 0, // "key"
    atUserPassword = 1, // "user"
};

enum BedType : int {
    btDefault = 0, // "Default Plate"
    btPC = 1, // "Cool Plate"
    btEP = 2, // "Engineering Plate"
    btPEI = 3, // "High Temp Plate"
    btPTE = 4, // "Textured PEI Plate"
    btPCT = 5, // "Textured Cool Plate"
    btPGE = 6, // "Graphic Effect Plate"
    btAdhera = 7, // "Adhera Plate"
};

enum BrimType : int {
    btAutoBrim = 0, // "auto_brim"
    btEar = 1, // "brim_ears"
    btPainted = 2, // "painted"
    btOuterOnly = 3, // "outer_only"
    btInnerOnly = 4, // "inner_only"
    btOuterAndInner = 5, // "outer_and_inner"
    btNoBrim = 6, // "no_brim"
};

enum CounterboreHoleBridgingOption : int {
    chbNone = 0, // "none"
    chbBridges = 1, // "partiallybridge"
    chbFilled = 2, // "sacrificiallayer"
};

enum DraftShield : int {
    dsDisabled = 0, // "disabled"
    dsEnabled = 1, // "enabled"
};

enum EnableExtraBridgeLayer : int {
    eblDisabled = 0, // "disabled"
    eblExternalBridgeOnly = 1, // "external_bridge_only"
    eblInternalBridgeOnly = 2, // "internal_bridge_only"
    eblApplyToAll = 3, // "apply_to_all"
};

enum EnsureVerticalShellThickness : int {
    evstNone = 0, // "none"
    evstCriticalOnly = 1, // "ensure_critical_only"
    evstModerate = 2, // "ensure_moderate"
    evstAll = 3, // "ensure_all"
};

enum FlowType : int {
    ftStandard = 0, // "standard"
    ftHighFlow = 1, // "high_flow"
};

enum FuzzySkinMode : int {
    fsmDisplacement = 0, // "displacement"
    fsmExtrusion = 1, // "extrusion"
    fsmCombined = 2, // "combined"
};

enum FuzzySkinType : int {
    fstNone = 0, // "none"
    fstExternal = 1, // "external"
    fstAll = 2, // "all"
    fstAllWalls = 3, // "allwalls"
};

enum GCodeFlavor : uint8_t {
    gcfMarlinLegacy = 0, // "marlin"
    gcfKlipper = 1, // "klipper"
    gcfRepRapFirmware = 2, // "reprapfirmware"
    gcfMarlinFirmware = 3, // "marlin2"
    gcfRepRapSprinter = 4, // "reprap"
    gcfRepetier = 5, // "repetier"
    gcfTeacup = 6, // "teacup"
    gcfMakerWare = 7, // "makerware"
    gcfSailfish = 8, // "sailfish"
    gcfMach3 = 9, // "mach3"
    gcfMachinekit = 10, // "machinekit"
    gcfSmoothie = 11, // "smoothie"
    gcfNoExtrusion = 12, // "no-extrusion"
};

enum GCodeThumbnailsFormat : int {
    gtfPNG = 0, // "PNG"
    gtfJPG = 1, // "JPG"
    gtfQOI = 2, // "QOI"
    gtfBTT_TFT = 3, // "BTT_TFT"
    gtfColPic = 4, // "COLPIC"
};

enum GapFillTarget : int {
    gftEverywhere = 0, // "everywhere"
    gftTopBottom = 1, // "topbottom"
    gftNowhere = 2, // "nowhere"
};

enum InfillPattern : int {
    ipMonotonic = 0, // "monotonic"
    ipMonotonicLine = 1, // "monotonicline"
    ipRectilinear = 2, // "rectilinear"
    ipAlignedRectilinear = 3, // "alignedrectilinear"
    ipZigZag = 4, // "zigzag"
    ipCrossZag = 5, // "crosszag"
    ipLockedZag = 6, // "lockedzag"
    ipLine = 7, // "line"
    ipGrid = 8, // "grid"
    ipTriangles = 9, // "triangles"
    ipStars = 10, // "tri-hexagon"
    ipCubic = 11, // "cubic"
    ipAdaptiveCubic = 12, // "adaptivecubic"
    ipQuarterCubic = 13, // "quartercubic"
    ipSupportCubic = 14, // "supportcubic"
    ipLightning = 15, // "lightning"
    ipHoneycomb = 16, // "honeycomb"
    ip3DHoneycomb = 17, // "3dhoneycomb"
    ipLateralHoneycomb = 18, // "lateral-honeycomb"
    ipLateralLattice = 19, // "lateral-lattice"
    ipCrossHatch = 20, // "crosshatch"
    ipTpmsD = 21, // "tpmsd"
    ipTpmsFK = 22, // "tpmsfk"
    ipGyroid = 23, // "gyroid"
    ipConcentric = 24, // "concentric"
    ipHilbertCurve = 25, // "hilbertcurve"
    ipArchimedeanChords = 26, // "archimedeanchords"
    ipOctagramSpiral = 27, // "octagramspiral"
};

enum InternalBridgeFilter : int {
    ibfDisabled = 0, // "disabled"
    ibfLimited = 1, // "limited"
    ibfNofilter = 2, // "nofilter"
};

enum IroningType : int {
    itNoIroning = 0, // "no ironing"
    itTopSurfaces = 1, // "top"
    itTopmostOnly = 2, // "topmost"
    itAllSolid = 3, // "solid"
};

enum LayerSeq : int {
    flsAuto = 0, // "Auto"
    flsCustomize = 1, // "Customize"
};

enum LiftEnforceSurfaces : int {
    lesAllSurfaces = 0, // "All Surfaces"
    lesTopOnly = 1, // "Top Only"
    lesBottomOnly = 2, // "Bottom Only"
    lesTopAndBottom = 3, // "Top and Bottom"
};

enum NoiseType : int {
    ntClassic = 0, // "classic"
    ntPerlin = 1, // "perlin"
    ntBillow = 2, // "billow"
    ntRidgedMulti = 3, // "ridgedmulti"
    ntVoronoi = 4, // "voronoi"
};

enum NozzleType : int {
    ntUndefine = 0,
    ntHardenedSteel = 1,
    ntStainlessSteel = 2,
    ntBrass = 3,
};

// The one list of nozzle materials: the option's name map, its choices and
// the hashed lookups below are all built from it.
struct NozzleTypeEntry
{
    NozzleType type;
    const char *name;  // stored in files and printer reports
    const char *label; // shown to the user
};
inline constexpr NozzleTypeEntry nozzle_type_entries[] = {
    {ntUndefine, "undefine", "Undefine"},
    {ntHardenedSteel, "hardened_steel", "Hardened steel"},
    {ntStainlessSteel, "stainless_steel", "Stainless steel"},
    {ntBrass, "brass", "Brass"},
};

// Hashed lookups for code outside the configuration system (calibration,
// device reports).
const std::unordered_map<NozzleType, std::string> &nozzle_type_names();
const std::unordered_map<std::string, NozzleType> &nozzle_types_by_name();
// "" for a value outside the list.
std::string nozzle_type_name(NozzleType type);
// ntUndefine for an unknown name (names are exact: "Brass" is unknown).
NozzleType nozzle_type_from_name(const std::string &name);

enum OverhangThresholdLevel : int {
    otl0 = 0, // "0%"
    otl10 = 1, // "10%"
    otl25 = 2, // "25%"
    otl50 = 3, // "50%"
    otl75 = 4, // "75%"
    otl95 = 5, // "95%"
};

enum PerimeterGeneratorType : int {
    pgtClassic = 0, // "classic"
    pgtArachne = 1, // "arachne"
};

enum PrintHostType : int {
    htMeldorLink = 0, // "meldorlink"
    htMeldorConnect = 1, // "meldorconnect"
    htOctoPrint = 2, // "octoprint"
    htDuet = 3, // "duet"
    htFlashAir = 4, // "flashair"
    htAstroBox = 5, // "astrobox"
    htRepetier = 6, // "repetier"
    htMKS = 7, // "mks"
    htESP3D = 8, // "esp3d"
    htCrealityPrint = 9, // "crealityprint"
    htObico = 10, // "obico"
    htFlashforge = 11, // "flashforge"
    htSimplyPrint = 12, // "simplyprint"
    htElegooLink = 13, // "elegoolink"
};

enum PrintOrder : int {
    poDefault = 0, // "default"
    poAsObjectList = 1, // "as_obj_list"
};

enum PrintSequence : int {
    psByLayer = 0, // "by layer"
    psByObject = 1, // "by object"
};

enum PrinterStructure : int {
    psUndefine = 0, // "undefine"
    psCoreXY = 1, // "corexy"
    psI3 = 2, // "i3"
    psHbot = 3, // "hbot"
    psDelta = 4, // "delta"
};

enum PrinterTechnology : uint8_t {
    ptFFF = 0, // "FFF"
    ptSLA = 1, // "SLA"
    // Unnamed values used only by the technology field of option definitions.
    ptUnassigned = 2,
    ptAny = 3,
};

enum SLADisplayOrientation : int {
    sladoLandscape = 0, // "landscape"
    sladoPortrait = 1, // "portrait"
};

enum SLAMaterialSpeed : int {
    slamsSlow = 0, // "slow"
    slamsFast = 1, // "fast"
};

enum SLAPillarConnectionMode : int {
    slapcmZigZag = 0, // "zigzag"
    slapcmCross = 1, // "cross"
    slapcmDynamic = 2, // "dynamic"
};

enum SeamPosition : int {
    spNearest = 0, // "nearest"
    spAligned = 1, // "aligned"
    spAlignedBack = 2, // "aligned_back"
    spRear = 3, // "back"
    spRandom = 4, // "random"
};

enum SeamScarfType : int {
    sstNone = 0, // "none"
    sstExternal = 1, // "external"
    sstAll = 2, // "all"
};

enum SkirtType : int {
    stCombined = 0, // "combined"
    stPerObject = 1, // "perobject"
};

enum SlicingMode : int {
    smRegular = 0, // "regular"
    smEvenOdd = 1, // "even_odd"
    smCloseHoles = 2, // "close_holes"
};

enum SupportMaterialInterfacePattern : int {
    smipAuto = 0, // "auto"
    smipRectilinear = 1, // "rectilinear"
    smipConcentric = 2, // "concentric"
    smipRectilinearInterlaced = 3, // "rectilinear_interlaced"
    smipGrid = 4, // "grid"
};

enum SupportMaterialPattern : int {
    smpDefault = 0, // "default"
    smpRectilinear = 1, // "rectilinear"
    smpRectilinearGrid = 2, // "rectilinear-grid"
    smpHoneycomb = 3, // "honeycomb"
    smpLightning = 4, // "lightning"
    smpNone = 5, // "hollow"
};

enum SupportMaterialStyle : int {
    smsDefault = 0, // "default"
    smsGrid = 1, // "grid"
    smsSnug = 2, // "snug"
    smsTreeSlim = 3, // "tree_slim"
    smsTreeStrong = 4, // "tree_strong"
    smsTreeHybrid = 5, // "tree_hybrid"
    smsTreeOrganic = 6, // "organic"
};

enum SupportType : int {
    stNormalAuto = 0, // "normal(auto)"
    stTreeAuto = 1, // "tree(auto)"
    stNormal = 2, // "normal(manual)"
    stTree = 3, // "tree(manual)"
};

enum TimelapseType : int {
    tlTraditional = 0, // "0"
    tlSmooth = 1, // "1"
};

enum WallDirection : int {
    wdAuto = 0, // "auto"
    wdCCW = 1, // "ccw"
    wdCW = 2, // "cw"
};

enum WallInfillOrder : int {
    wioInnerOuterInfill = 0, // "inner wall/outer wall/infill"
    wioOuterInnerInfill = 1, // "outer wall/inner wall/infill"
    wioInfillInnerOuter = 2, // "infill/inner wall/outer wall"
    wioInfillOuterInner = 3, // "infill/outer wall/inner wall"
    wioInnerOuterInnerInfill = 4, // "inner-outer-inner wall/infill"
};

enum WallSequence : int {
    wsInnerOuter = 0, // "inner wall/outer wall"
    wsOuterInner = 1, // "outer wall/inner wall"
    wsInnerOuterInner = 2, // "inner-outer-inner wall"
};

enum WipeTowerWallType : int {
    wtwRectangle = 0, // "rectangle"
    wtwCone = 1, // "cone"
    wtwRib = 2, // "rib"
};

enum ZHopKind : int {
    zhkAutoLift = 0, // "Auto Lift"
    zhkNormalLift = 1, // "Normal Lift"
    zhkSlopeLift = 2, // "Slope Lift"
    zhkSpiralLift = 3, // "Spiral Lift"
};

// Name map and names list of every enumeration, reached through
// ConfigOptionEnum<T>::name_map() and ConfigOptionEnum<T>::names_list(); the
// same objects on every call, also for the enumerations used only as items of
// enumeration lists.
LAMVEX_DECLARE_ENUM_NAMES(AuthorizationType)
LAMVEX_DECLARE_ENUM_NAMES(BedType)
LAMVEX_DECLARE_ENUM_NAMES(BrimType)
LAMVEX_DECLARE_ENUM_NAMES(CounterboreHoleBridgingOption)
LAMVEX_DECLARE_ENUM_NAMES(DraftShield)
LAMVEX_DECLARE_ENUM_NAMES(EnableExtraBridgeLayer)
LAMVEX_DECLARE_ENUM_NAMES(EnsureVerticalShellThickness)
LAMVEX_DECLARE_ENUM_NAMES(FlowType)
LAMVEX_DECLARE_ENUM_NAMES(FuzzySkinMode)
LAMVEX_DECLARE_ENUM_NAMES(FuzzySkinType)
LAMVEX_DECLARE_ENUM_NAMES(GCodeFlavor)
LAMVEX_DECLARE_ENUM_NAMES(GCodeThumbnailsFormat)
LAMVEX_DECLARE_ENUM_NAMES(GapFillTarget)
LAMVEX_DECLARE_ENUM_NAMES(InfillPattern)
LAMVEX_DECLARE_ENUM_NAMES(InternalBridgeFilter)
LAMVEX_DECLARE_ENUM_NAMES(IroningType)
LAMVEX_DECLARE_ENUM_NAMES(LayerSeq)
LAMVEX_DECLARE_ENUM_NAMES(LiftEnforceSurfaces)
LAMVEX_DECLARE_ENUM_NAMES(NoiseType)
LAMVEX_DECLARE_ENUM_NAMES(NozzleType)
LAMVEX_DECLARE_ENUM_NAMES(OverhangThresholdLevel)
LAMVEX_DECLARE_ENUM_NAMES(PerimeterGeneratorType)
LAMVEX_DECLARE_ENUM_NAMES(PrintHostType)
LAMVEX_DECLARE_ENUM_NAMES(PrintOrder)
LAMVEX_DECLARE_ENUM_NAMES(PrintSequence)
LAMVEX_DECLARE_ENUM_NAMES(PrinterStructure)
LAMVEX_DECLARE_ENUM_NAMES(PrinterTechnology)
LAMVEX_DECLARE_ENUM_NAMES(SLADisplayOrientation)
LAMVEX_DECLARE_ENUM_NAMES(SLAMaterialSpeed)
LAMVEX_DECLARE_ENUM_NAMES(SLAPillarConnectionMode)
LAMVEX_DECLARE_ENUM_NAMES(SeamPosition)
LAMVEX_DECLARE_ENUM_NAMES(SeamScarfType)
LAMVEX_DECLARE_ENUM_NAMES(SkirtType)
LAMVEX_DECLARE_ENUM_NAMES(SlicingMode)
LAMVEX_DECLARE_ENUM_NAMES(SupportMaterialInterfacePattern)
LAMVEX_DECLARE_ENUM_NAMES(SupportMaterialPattern)
LAMVEX_DECLARE_ENUM_NAMES(SupportMaterialStyle)
LAMVEX_DECLARE_ENUM_NAMES(SupportType)
LAMVEX_DECLARE_ENUM_NAMES(TimelapseType)
LAMVEX_DECLARE_ENUM_NAMES(WallDirection)
LAMVEX_DECLARE_ENUM_NAMES(WallInfillOrder)
LAMVEX_DECLARE_ENUM_NAMES(WallSequence)
LAMVEX_DECLARE_ENUM_NAMES(WipeTowerWallType)
LAMVEX_DECLARE_ENUM_NAMES(ZHopKind)

// The tables of every enumeration, for code that walks all of them.
struct EnumInfo {
    const char *type_name;
    const EnumNameMap *(*map)();
    const EnumNamesList *(*list)();
};
const std::vector<EnumInfo> &all_enum_infos();

} // namespace Lamvex

#endif
