// The layouts of the VR records the viewer reads: size in bytes and, per
// field, its offset and type. The same tables live in the plug-in's record
// contract; tests/viewer/contract.test.mjs checks that the two agree.
// Types: u16, s16, u32, s32, f32 (big-endian), fixed (signed 16.16), fourcc.
const table = (size, fields) => ({
  size,
  fields: Object.fromEntries(Object.entries(fields).map(([name, [offset, type]]) => [name, { offset, type }])),
});

export const RECORDS = {
  // VR 2.0 panorama record ('pdat' in the panorama node sample).
  pdat: table(84, {
    majorVersion: [0, 'u16'],
    minorVersion: [2, 'u16'],
    imageTrackIndex: [4, 'u32'],
    hotSpotTrackIndex: [8, 'u32'],
    minimumPan: [12, 'f32'],
    maximumPan: [16, 'f32'],
    minimumTilt: [20, 'f32'],
    maximumTilt: [24, 'f32'],
    minimumFieldOfView: [28, 'f32'],
    maximumFieldOfView: [32, 'f32'],
    defaultPan: [36, 'f32'],
    defaultTilt: [40, 'f32'],
    defaultFieldOfView: [44, 'f32'],
    imageWidth: [48, 'u32'],
    imageHeight: [52, 'u32'],
    tilesAcross: [56, 'u16'],
    tilesDown: [58, 'u16'],
    hotSpotImageWidth: [60, 'u32'],
    hotSpotImageHeight: [64, 'u32'],
    hotSpotTilesAcross: [68, 'u16'],
    hotSpotTilesDown: [70, 'u16'],
    flags: [72, 'u32'],
    panoramaType: [76, 'fourcc'],
  }),
  // VR 2.0 object record ('obji' in the object node sample).
  obji: table(88, {
    majorVersion: [0, 'u16'],
    minorVersion: [2, 'u16'],
    controllerType: [4, 'u16'],
    viewStateCount: [6, 'u16'],
    defaultViewState: [8, 'u16'],
    mouseDownViewState: [10, 'u16'],
    viewDuration: [12, 'u32'],
    columns: [16, 'u32'],
    rows: [20, 'u32'],
    mouseMotionScale: [24, 'f32'],
    minimumPan: [28, 'f32'],
    maximumPan: [32, 'f32'],
    defaultPan: [36, 'f32'],
    minimumTilt: [40, 'f32'],
    maximumTilt: [44, 'f32'],
    defaultTilt: [48, 'f32'],
    minimumFieldOfView: [52, 'f32'],
    fieldOfView: [56, 'f32'],
    defaultFieldOfView: [60, 'f32'],
    defaultViewCenterH: [64, 'f32'],
    defaultViewCenterV: [68, 'f32'],
    viewRate: [72, 'f32'],
    frameRate: [76, 'f32'],
    animationSettings: [80, 'u32'],
    controlSettings: [84, 'u32'],
  }),
  // VR track-reference entry ('tref' array in a panorama node, 'imtr' and 'hstr' in an object node).
  trackReference: table(10, {
    referenceType: [0, 'fourcc'],
    resolution: [4, 'u16'],
    referenceIndex: [6, 'u32'],
  }),
  // VR 1.0 panorama description (the 'STpn' track's sample description entry).
  panoramaDescription: table(152, {
    size: [0, 'u32'],
    format: [4, 'fourcc'],
    dataReferenceIndex: [14, 'u16'],
    majorVersion: [16, 's16'],
    minorVersion: [18, 's16'],
    sceneTrackId: [20, 'u32'],
    lowResSceneTrackId: [24, 'u32'],
    hotSpotTrackId: [52, 'u32'],
    hPanStart: [92, 'fixed'],
    hPanEnd: [96, 'fixed'],
    vPanTop: [100, 'fixed'],
    vPanBottom: [104, 'fixed'],
    minimumZoom: [108, 'fixed'],
    maximumZoom: [112, 'fixed'],
    sceneSizeX: [116, 'u32'],
    sceneSizeY: [120, 'u32'],
    numFrames: [124, 'u32'],
    sceneNumFramesX: [130, 'u16'],
    sceneNumFramesY: [132, 'u16'],
    sceneColorDepth: [134, 'u16'],
    hotSpotSizeX: [136, 'u32'],
    hotSpotSizeY: [140, 'u32'],
    hotSpotNumFramesX: [146, 'u16'],
    hotSpotNumFramesY: [148, 'u16'],
    hotSpotColorDepth: [150, 'u16'],
  }),
  // VR 1.0 panorama sample header ('pHdr' atom, header included).
  panoramaHeader: table(64, {
    size: [0, 'u32'],
    type: [4, 'fourcc'],
    nodeId: [8, 'u32'],
    defaultHPan: [12, 'fixed'],
    defaultVPan: [16, 'fixed'],
    defaultZoom: [20, 'fixed'],
  }),
  // VR 1.0 object navigation record ('NAVG' user-data item).
  navg: table(48, {
    version: [0, 's16'],
    columns: [2, 's16'],
    rows: [4, 's16'],
    loopSize: [8, 's16'],
    frameDuration: [10, 's16'],
    movieType: [12, 's16'],
    loopTicks: [14, 's16'],
    fieldOfView: [16, 'fixed'],
    startHPan: [20, 'fixed'],
    endHPan: [24, 'fixed'],
    endVPan: [28, 'fixed'],
    startVPan: [32, 'fixed'],
    initialHPan: [36, 'fixed'],
    initialVPan: [40, 'fixed'],
  }),
};

const READ = { u16: 'u16', s16: 's16', u32: 'u32', s32: 's32', f32: 'f32', fixed: 'fixed16', fourcc: 'fourcc' };

const WIDTH = { u16: 2, s16: 2, u32: 4, s32: 4, f32: 4, fixed: 4, fourcc: 4 };

// Reads every field of record `name` starting at `at` in a Bytes; fails when
// the bytes end before its last field (trailing reserved bytes may be missing).
export function readRecord(bytes, at, name) {
  const t = RECORDS[name];
  bytes.need(at, Math.max(...Object.values(t.fields).map((f) => f.offset + WIDTH[f.type])));
  const out = {};
  for (const [field, { offset, type }] of Object.entries(t.fields)) out[field] = bytes[READ[type]](at + offset);
  return out;
}
