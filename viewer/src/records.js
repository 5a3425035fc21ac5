// The layouts of the VR records the viewer reads: size in bytes and, per
// field, its offset and type. The same tables live in the plug-in's record
// contract; tests/viewer/contract.test.mjs checks that the two agree.
// Types: u16, s16, u32, s32, f32 (big-endian), fixed16 (signed 16.16), fourcc.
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
  // World header ('vrsc' in the world container): the node viewing starts at.
  vrsc: table(24, {
    majorVersion: [0, 'u16'],
    minorVersion: [2, 'u16'],
    nameAtomId: [4, 'u32'],
    defaultNodeId: [8, 'u32'],
  }),
  // Node location ('nloc' under each 'vrni' of the world container).
  nloc: table(24, {
    nodeType: [4, 'fourcc'],
  }),
  // Node header ('ndhd' in a node information container).
  ndhd: table(28, {
    majorVersion: [0, 'u16'],
    minorVersion: [2, 'u16'],
    nodeType: [4, 'fourcc'],
    nodeId: [8, 'u32'],
    nameAtomId: [12, 'u32'],
    commentAtomId: [16, 'u32'],
  }),
  // Hot-spot information ('hsin' under each 'hots' of a node's hot-spot parent).
  hsin: table(68, {
    hotSpotType: [4, 'fourcc'],
    nameAtomId: [8, 'u32'],
    commentAtomId: [12, 'u32'],
    bestPan: [28, 'f32'],
    bestTilt: [32, 'f32'],
    bestFieldOfView: [36, 'f32'],
    rectangleTop: [48, 's16'],
    rectangleLeft: [50, 's16'],
    rectangleBottom: [52, 's16'],
    rectangleRight: [54, 's16'],
  }),
  // Link record ('link' beside a link hot spot's 'hsin'): where it leads and the view shown on arrival.
  link: table(72, {
    destinationNodeId: [4, 'u32'],
    toValidFlags: [36, 'u32'],
    toPan: [40, 'f32'],
    toTilt: [44, 'f32'],
    toFieldOfView: [48, 'f32'],
  }),
  // VR track-reference entry ('tref' array in a panorama node, 'imtr' and 'hstr' in an object node).
  trackReferenceEntry: table(10, {
    referenceType: [0, 'fourcc'],
    resolution: [4, 'u16'],
    referenceIndex: [6, 'u32'],
  }),
  // VR 1.0 panorama description (the 'STpn' track's sample description entry).
  STpn: table(152, {
    entrySize: [0, 'u32'],
    format: [4, 'fourcc'],
    dataReferenceIndex: [14, 'u16'],
    majorVersion: [16, 's16'],
    minorVersion: [18, 's16'],
    sceneTrackId: [20, 'u32'],
    reducedSceneTrackId: [24, 'u32'],
    hotSpotTrackId: [52, 'u32'],
    panStart: [92, 'fixed16'],
    panEnd: [96, 'fixed16'],
    tiltTop: [100, 'fixed16'],
    tiltBottom: [104, 'fixed16'],
    minimumFieldOfView: [108, 'fixed16'],
    maximumFieldOfView: [112, 'fixed16'],
    sceneWidth: [116, 'u32'],
    sceneHeight: [120, 'u32'],
    sceneTileCount: [124, 'u32'],
    sceneTilesAcross: [130, 'u16'],
    sceneTilesDown: [132, 'u16'],
    sceneDepth: [134, 'u16'],
    hotSpotWidth: [136, 'u32'],
    hotSpotHeight: [140, 'u32'],
    hotSpotTilesAcross: [146, 'u16'],
    hotSpotTilesDown: [148, 'u16'],
    hotSpotDepth: [150, 'u16'],
  }),
  // VR 1.0 panorama sample header ('pHdr' atom, header included).
  pHdr: table(64, {
    atomSize: [0, 'u32'],
    atomType: [4, 'fourcc'],
    nodeId: [8, 'u32'],
    defaultPan: [12, 'fixed16'],
    defaultTilt: [16, 'fixed16'],
    defaultFieldOfView: [20, 'fixed16'],
  }),
  // VR 1.0 object navigation record ('NAVG' user-data item).
  NAVG: table(48, {
    version: [0, 's16'],
    columns: [2, 's16'],
    rows: [4, 's16'],
    framesPerView: [8, 's16'],
    frameDuration: [10, 's16'],
    movieType: [12, 's16'],
    animationTicks: [14, 's16'],
    fieldOfView: [16, 'fixed16'],
    minimumPan: [20, 'fixed16'],
    maximumPan: [24, 'fixed16'],
    maximumTilt: [28, 'fixed16'],
    minimumTilt: [32, 'fixed16'],
    defaultPan: [36, 'fixed16'],
    defaultTilt: [40, 'fixed16'],
  }),
};

const WIDTH = { u16: 2, s16: 2, u32: 4, s32: 4, f32: 4, fixed16: 4, fourcc: 4 };

// Reads every field of record `name` starting at `at` in a Bytes; fails when
// the bytes end before its last field (trailing reserved bytes may be missing).
export function readRecord(bytes, at, name) {
  const t = RECORDS[name];
  bytes.need(at, Math.max(...Object.values(t.fields).map((f) => f.offset + WIDTH[f.type])));
  const out = {};
  for (const [field, { offset, type }] of Object.entries(t.fields)) out[field] = bytes[type](at + offset); // Bytes has a reader of each type's name
  return out;
}
