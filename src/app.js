/* لوميد · رحلة المهارات — the application script.
 * One classic script of plain functions and page-wide variables; config.js
 * (LUMID_CONFIG) is loaded before it. Sections below follow the application's
 * layers: frame, state, points, content, updates, read-aloud, the screens,
 * and last the start-up that wires them together. */
'use strict';

/* ==== Page frame: shared variables, utilities, host calls ==== */

/* ==== end page frame ==== */

/* ==== State document: defaults, repair, load and save ==== */

/* ==== end state document ==== */

/* ==== Points, levels and awards ==== */

/* ==== end points ==== */

/* ==== Content package: loading and validation ==== */

/* ==== end content package ==== */

/* ==== Content updates ==== */

/* ==== end content updates ==== */

/* ==== Read-aloud ==== */

/* ==== end read-aloud ==== */

/* ==== Screen: welcome and profile ==== */

/* ==== end welcome and profile ==== */

/* ==== Screen: home ==== */

/* ==== end home ==== */

/* ==== Screen: section page ==== */

/* ==== end section page ==== */

/* ==== Screen: quiz ==== */

/* ==== end quiz ==== */

/* ==== Screen: volunteer box ==== */

/* ==== end volunteer box ==== */

/* ==== Screen: accessibility and settings ==== */

// Puts state.settings onto the page: body classes and the pressed/checked controls.
function applySettings() {
}

// Attaches the settings screen's handlers and the suggestions screen's handlers.
function initAccessibility() {
}

/* ==== end accessibility and settings ==== */

/* ==== Screen: comparison board ==== */

// Rebuilds the four containers of the comparison board from the state.
function renderCompare() {
}

/* ==== end comparison board ==== */

/* ==== Screen: certificate ==== */

// Issues the certificate once the points reach the threshold.
function checkCertificate() {
}

// Fills the certificate view from the state.
function renderCertificate() {
}

// Returns a new 1200 x 850 canvas with the certificate drawn on it.
function drawCertificateCanvas() {
  const canvas = document.createElement('canvas');
  canvas.width = 1200;
  canvas.height = 850;
  return canvas;
}

// Exports the certificate as a PNG (host first, page download otherwise).
async function saveCertificateImage() {
}

// Sets the share button's label and wires the three export buttons.
function initCertificate() {
}

/* ==== end certificate ==== */

/* ==== Screen: suggestions (wired by initAccessibility) ==== */

/* ==== end suggestions ==== */

/* ==== Start-up and navigation ==== */

/* ==== end start-up ==== */
