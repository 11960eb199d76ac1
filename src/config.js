// Lumid's editable constants: points, levels, age groups, texts and numbers.
// A classic script loaded before app.js, which reads LUMID_CONFIG by name.
// The build also reads whatsappNumber, updateOrigin and updatePublicKey from
// this file (one setting per line, as below), so keep their lines in the same form.

const LUMID_CONFIG = {
  appName: "لوميد",
  appTitle: "لوميد · رحلة المهارات",
  appVersion: "0.1.2",
  motto: "علم ينتفع به، وعمل يبقى لوميده",
  dedication: "صدقة جارية عن روح الوالدين",
  // The team's WhatsApp contact number, digits only with the country code.
  // "201000000000" is a placeholder: put your own contact number here. The
  // build takes it from this line for both the program and the page.
  whatsappNumber: "201000000000",
  points: {
    quizCorrect: 40,
    volunteer: 100,
    stageComplete: 10
  },
  certificateThreshold: 800,
  levels: [
    { name: "مبتدئ", min: 0 },
    { name: "مجتهد", min: 200 },
    { name: "مثابر", min: 400 },
    { name: "متميز", min: 800 },
    { name: "قدوة", min: 1200 }
  ],
  ageGroups: [
    { id: "child", name: "طفل", range: "من 6 إلى 12 سنة" },
    { id: "teen", name: "يافع", range: "من 13 إلى 17 سنة" },
    { id: "adult", name: "بالغ", range: "18 سنة فأكثر" }
  ],
  demoAverages: { child: 320, teen: 450, adult: 520 },
  // Origin (scheme, host, port) of the content-update server; the build
  // takes it from this line for the page, the host and the page's security policy.
  updateOrigin: "http://updates.lumid.invalid",
  // The maintainers' Ed25519 public key for content updates: base64 of its 32
  // raw bytes, as `tools/lumid-content keygen` prints it. Empty: updates are
  // checked by their digest alone and never change the contact number. With a
  // key, only a manifest signed with its private key is taken. The build takes
  // it from this line for the page.
  updatePublicKey: "",
  // Hosts of the learning platforms a section may link to (https home pages):
  // the one list of them. The build takes it from this line for the host's
  // link allow-list, and the content tool refuses a link to any other host.
  platformLinkHosts: ["edraak.org", "www.edraak.org", "rwaq.org", "www.rwaq.org", "khanacademy.org", "www.khanacademy.org", "coursera.org", "www.coursera.org"]
};

// Nothing may change the constants at run time.
(function deepFreeze(value) {
  if (value && typeof value === "object") {
    Object.values(value).forEach(deepFreeze);
    Object.freeze(value);
  }
})(LUMID_CONFIG);
