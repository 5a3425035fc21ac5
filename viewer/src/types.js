// The types of the viewer's public API and of its scene model, as JSDoc for
// the type check (viewer/jsconfig.json). This module holds no code.

/**
 * What openMovie() takes besides the container and the movie's address.
 * @typedef {object} ViewerOptions
 * @property {RequestInit} [fetchOptions] passed to every fetch of the movie (headers, credentials)
 * @property {number} [pan] initial panorama view, degrees
 * @property {number} [tilt]
 * @property {number} [fov]
 * @property {number} [column] initial object view, 1-based
 * @property {number} [row]
 * @property {number} [autoRotate] degrees a second
 * @property {string} [label] accessible name of the frame
 * @property {number} [stallSeconds] silence before the server is called stalled
 * @property {Promise<Response>} [response] the answer to a request for the whole movie made earlier (`fetch(url)` in the page, while the viewer's code loads)
 * @property {number} [viewBudget] bytes of decoded object views kept
 * @property {number} [wholeObjectBytes] an object movie whose views take at most this is fetched whole
 * @property {number} [streamAheadBytes] a read this close ahead of the stream waits for it
 * @property {number} [node] a tour's node to start at (its ID), instead of the default one
 * @property {boolean} [history] whether a tour's moves are entries of the browser's history (default true)
 * @property {string} [historyKey] this viewer's name in the history entries (default: the movie's address)
 * @property {number} [linkAheadBytes] bytes a tour fetches ahead of the nodes its links lead to
 */

/**
 * The events sent to the container, as `pxview:NAME` CustomEvents; every
 * detail also carries `time`, milliseconds since openMovie().
 * @typedef {'moov' | 'node' | 'preview' | 'tile' | 'defaultview' | 'complete' | 'view' | 'resize' | 'hotspot' | 'hotspotclick' | 'notice' | 'stall' | 'error'} ViewerEventName
 */

/**
 * @typedef {object} ViewerEventDetails
 * @property {{ code: string, message: string }} error
 * @property {{ stalled: boolean, received: number }} stall
 * @property {{ message: string }} notice
 * @property {{ index: number, defaultView: boolean }} tile
 * @property {{ width: number, height: number }} resize
 * @property {{ id: number, name: string, kind: 'panorama' | 'object', from: number | null, view: object | null }} node
 * @property {{ id: number, x: number, y: number, name?: string, to?: { id: number, name: string } }} hotspot
 * @property {{ id: number, to?: number }} hotspotclick
 * @property {PanoramaView | ObjectView} view
 */

/** @typedef {{ pan: number, tilt: number, fov: number }} PanoramaView */
/** @typedef {{ state: number, row: number, column: number, frame: number }} ObjectView */

/**
 * A range of an angle in degrees, and the value shown first.
 * @typedef {{ min: number, max: number, initial: number }} AngleRange
 */

/**
 * One sample of a track: where its bytes lie in the file.
 * @typedef {{ offset: number, size: number, time?: number, duration?: number, description?: number }} Sample
 */

/**
 * A track of the parsed movie (movie.js).
 * @typedef {object} Track
 * @property {number} id
 * @property {string} mediaType
 * @property {boolean} enabled
 * @property {Sample[]} samples
 * @property {any[]} descriptions the sample descriptions, each a Bytes over its record
 * @property {Record<string, number[]>} references track ids by reference type
 * @property {number} [timeScale]
 */

/**
 * The parsed movie resource (movie.js).
 * @typedef {{ timeScale: number, tracks: Track[], userData: Record<string, Uint8Array[]> }} Movie
 */

/**
 * Tiles of a panorama image (or its hot-spot image), `across` x `down` in stored orientation.
 * @typedef {{ track: Track, width: number, height: number, across: number, down: number, samples: Sample[] }} TileSet
 */

/**
 * A panorama scene (vr.js), of either layout.
 * @typedef {object} PanoramaScene
 * @property {'panorama'} kind
 * @property {'VR 1.0' | 'VR 2.0'} layout
 * @property {boolean} rotated whether the stored image is turned a quarter (vertical cylinder)
 * @property {TileSet} tiles
 * @property {TileSet | null} hotSpots
 * @property {object | null} preview the low-resolution picture shown first
 * @property {AngleRange} pan
 * @property {AngleRange} tilt
 * @property {AngleRange} fov
 */

/**
 * An object scene (vr.js): a grid of views, `columns` pans by `rows` tilts.
 * @typedef {object} ObjectScene
 * @property {'object'} kind
 * @property {'VR 1.0' | 'VR 2.0'} layout
 * @property {Track} track the views' track
 * @property {Track | null} hotTrack
 * @property {number} viewStates
 * @property {number} defaultViewState 1-based
 * @property {number} mouseDownViewState 1-based
 * @property {number} viewDuration movie time of one view, all its frames
 * @property {number} columns
 * @property {number} rows
 * @property {number} mouseScale
 * @property {AngleRange} pan
 * @property {AngleRange} tilt
 * @property {number} frameRate
 * @property {number} animation
 * @property {number} control
 * @property {number} movieScale
 * @property {(track: Track, start: number) => { sample: Sample, index: number }[]} framesOf a view's frames of a track from a movie time
 * @property {number} [origin] movie time at which the node's views start (a tour's object)
 * @property {number[] | null} [views] indices of the node's own samples in `track` (a tour's object; null: all)
 */

/** @typedef {PanoramaScene | ObjectScene} Scene */

/**
 * A hot spot of a tour's node: its ID (the hot-spot image's value), type, name,
 * the link's destination and arrival view, and the view that shows it best.
 * @typedef {{ id: number, type: string, name: string, link: { to: number, view: object } | null, best: object | null }} HotSpot
 */

/**
 * A node of a tour: its span of movie time picks its samples out of the tracks.
 * @typedef {{ id: number, type: string, kind: 'panorama' | 'object', name: string, start: number, duration: number, hotSpots: Map<number, HotSpot> }} TourNode
 */

/**
 * A tour (tour.js): its nodes in node-list order, the default one, and each node's scene.
 * @typedef {{ defaultId: number, nodes: TourNode[], byId: Map<number, TourNode>, scene: (node: TourNode) => Promise<Scene> }} Tour
 */

export {};
