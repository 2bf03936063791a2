// Writes the application's eight short sounds into public/sounds as 16-bit mono WAV files.
// Each is a few sine notes with a soft attack and decay; run it again after changing a note:
//   node scripts/make-sounds.mjs
import { Buffer } from "node:buffer";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const RATE = 22050;
const here = path.dirname(fileURLToPath(import.meta.url));
const out = path.join(here, "..", "public", "sounds");

// Notes: [frequency in Hz, start in s, length in s, loudness 0..1].
const SOUNDS = {
  "01_mail_received": [
    [880, 0, 0.12, 0.5],
    [1318.5, 0.1, 0.22, 0.45],
  ],
  "02_send_success": [
    [659.3, 0, 0.1, 0.45],
    [987.8, 0.08, 0.12, 0.45],
    [1318.5, 0.17, 0.2, 0.4],
  ],
  "03_send_failed": [
    [392, 0, 0.16, 0.5],
    [311.1, 0.14, 0.28, 0.5],
  ],
  "04_calendar_reminder": [
    [1046.5, 0, 0.14, 0.45],
    [1046.5, 0.2, 0.14, 0.45],
    [1568, 0.4, 0.24, 0.4],
  ],
  "05_draft_saved": [
    [783.99, 0, 0.09, 0.35],
    [1046.5, 0.07, 0.14, 0.35],
  ],
  "06_archive": [
    [587.3, 0, 0.08, 0.35],
    [440, 0.06, 0.16, 0.35],
  ],
  "07_delete": [
    [330, 0, 0.06, 0.4],
    [220, 0.04, 0.18, 0.4],
  ],
  "08_ui_click": [[1760, 0, 0.03, 0.3]],
};

function render(notes) {
  const length = Math.max(...notes.map(([, start, len]) => start + len)) + 0.02;
  const samples = new Float64Array(Math.ceil(length * RATE));
  for (const [freq, start, len, loud] of notes) {
    const first = Math.floor(start * RATE);
    const count = Math.floor(len * RATE);
    const attack = Math.min(count, Math.floor(0.006 * RATE));
    for (let i = 0; i < count; i++) {
      const t = i / RATE;
      const envelope = (i < attack ? i / attack : 1) * Math.exp((-4 * i) / count);
      // A touch of the octave above keeps the tone from sounding hollow.
      const tone = Math.sin(2 * Math.PI * freq * t) + 0.25 * Math.sin(4 * Math.PI * freq * t);
      samples[first + i] += loud * envelope * tone * 0.8;
    }
  }
  return samples;
}

function wav(samples) {
  const data = Buffer.alloc(samples.length * 2);
  samples.forEach((v, i) => data.writeInt16LE(Math.round(Math.max(-1, Math.min(1, v)) * 32767), i * 2));
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "ascii");
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVE", 8, "ascii");
  header.write("fmt ", 12, "ascii");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20); // PCM
  header.writeUInt16LE(1, 22); // mono
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "ascii");
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

mkdirSync(out, { recursive: true });
for (const [name, notes] of Object.entries(SOUNDS)) writeFileSync(path.join(out, `${name}.wav`), wav(render(notes)));
