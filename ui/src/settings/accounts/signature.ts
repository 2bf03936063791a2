// The graphic signature's arithmetic, apart from any drawing surface: the file checks, the PDF
// page scale, the cut around the drawn part, the encoding attempts under the size limit, the
// display size and its changes.
import type { GraphicSignature } from "../../bridge/records";
import { signatureTexts as T } from "../../texts/accounts";

export const SIGNATURE_LIMITS = {
  fileBytes: 10_485_760,
  pixels: 20_000_000,
  pdfWidth: 2400,
  displayMax: 2400,
  pdfScale: 6,
  attempts: 6,
  pixelWidth: 1200,
  encodedBytes: 614_400,
  displayWidth: 360,
  halfFrom: 480,
  shrink: 0.75,
  margin: 6,
  alphaBelow: 12,
  whiteAbove: 245,
  jpegQuality: 0.9,
} as const;

const L = SIGNATURE_LIMITS;

export type SignatureKind = "pdf" | "png" | "jpeg";

// A failure of the preparation with its French reason.
export class SignatureError extends Error {}

export const SIGNATURE_ACCEPT = ".png,.jpg,.jpeg,.pdf,image/png,image/jpeg,application/pdf";

const KINDS: Record<string, { kind: SignatureKind; type: string; wrongType: string }> = {
  pdf: { kind: "pdf", type: "application/pdf", wrongType: T.badPdfType },
  png: { kind: "png", type: "image/png", wrongType: T.badPngType },
  jpg: { kind: "jpeg", type: "image/jpeg", wrongType: T.badJpegType },
  jpeg: { kind: "jpeg", type: "image/jpeg", wrongType: T.badJpegType },
};

// The file's kind, or the reason it is refused; `type` is what the file reports ("" for none).
export function checkSignatureFile(name: string, size: number, type: string): SignatureKind {
  if (!(size >= 1 && size <= L.fileBytes)) throw new SignatureError(T.badSize);
  const dot = name.lastIndexOf(".");
  const entry = dot >= 0 ? KINDS[name.slice(dot + 1).toLowerCase()] : undefined;
  if (!entry) throw new SignatureError(T.badExtension);
  if (type !== "" && type !== entry.type) throw new SignatureError(entry.wrongType);
  return entry.kind;
}

// The scale of a PDF page of this size (at scale 1): within the width and pixel budgets.
export function pdfScale(width: number, height: number): number {
  return Math.min(L.pdfScale, L.pdfWidth / width, Math.sqrt(L.pixels / (width * height)));
}

// The drawing surface of a page rendered at that scale.
export function pdfSurface(width: number, height: number, scale: number): { width: number; height: number } {
  return { width: Math.max(1, Math.ceil(width * scale)), height: Math.max(1, Math.ceil(height * scale)) };
}

export function imageTooLarge(width: number, height: number): boolean {
  return width <= 0 || height <= 0 || width * height > L.pixels;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The smallest rectangle holding every pixel that is not background, widened by the margin
// within the image; null when every pixel is background. `rgba` holds 4 bytes per pixel.
export function contentBounds(rgba: Uint8ClampedArray, width: number, height: number): Rect | null {
  let left = width;
  let right = -1;
  let top = height;
  let bottom = -1;
  for (let y = 0; y < height; y += 1) {
    const row = y * width * 4;
    for (let x = 0; x < width; x += 1) {
      const i = row + x * 4;
      const alpha = rgba[i + 3] ?? 0;
      if (alpha < L.alphaBelow) continue;
      if ((rgba[i] ?? 0) > L.whiteAbove && (rgba[i + 1] ?? 0) > L.whiteAbove && (rgba[i + 2] ?? 0) > L.whiteAbove)
        continue;
      if (x < left) left = x;
      if (x > right) right = x;
      if (y < top) top = y;
      if (y > bottom) bottom = y;
    }
  }
  if (right < 0) return null;
  const x0 = Math.max(0, left - L.margin);
  const y0 = Math.max(0, top - L.margin);
  const x1 = Math.min(width, right + 1 + L.margin);
  const y1 = Math.min(height, bottom + 1 + L.margin);
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

// Bytes of the data a base64 text holds, as the size limit counts them.
export function encodedBytes(base64: string): number {
  return Math.ceil((base64.length * 3) / 4);
}

export interface Encoded {
  data: string;
  pixelWidth: number;
  pixelHeight: number;
}

// Encodes the cut image at shrinking widths until it fits the limit. `encode` draws the cut at
// that size and answers the base64 text, or null without a drawing surface.
export function encodeWithinLimit(
  cutWidth: number,
  cutHeight: number,
  encode: (width: number, height: number) => string | null,
): Encoded {
  let width = Math.min(L.pixelWidth, cutWidth);
  for (let attempt = 0; attempt < L.attempts; attempt += 1) {
    const height = Math.max(1, Math.round((cutHeight * width) / cutWidth));
    const data = encode(width, height);
    if (data === null) throw new SignatureError(T.noSurface);
    if (encodedBytes(data) <= L.encodedBytes) return { data, pixelWidth: width, pixelHeight: height };
    width = Math.max(1, Math.round(width * L.shrink));
  }
  throw new SignatureError(T.overLimit);
}

// The size the prepared image is shown at, in CSS pixels.
export function displaySize(pixelWidth: number, pixelHeight: number): { width: number; height: number } {
  const natural = pixelWidth >= L.halfFrom ? Math.round(pixelWidth / 2) : pixelWidth;
  const width = Math.min(L.displayWidth, natural);
  return { width, height: Math.max(1, Math.round((pixelHeight * width) / pixelWidth)) };
}

// A typed display width or height; with the proportions kept, the other side follows.
export function resizeDisplay(
  graphic: GraphicSignature,
  side: "width" | "height",
  value: number,
  keepRatio: boolean,
): GraphicSignature {
  if (!Number.isFinite(value)) return graphic;
  const typed = Math.min(L.displayMax, Math.max(1, Math.round(value)));
  const ratio = graphic.width / graphic.height;
  if (side === "width")
    return {
      ...graphic,
      width: typed,
      height: keepRatio ? Math.max(1, Math.round(typed / ratio)) : graphic.height,
    };
  return {
    ...graphic,
    height: typed,
    width: keepRatio ? Math.max(1, Math.round(typed * ratio)) : graphic.width,
  };
}

export function signatureDataUrl(graphic: Pick<GraphicSignature, "mimeType" | "data">): string {
  return `data:${graphic.mimeType};base64,${graphic.data}`;
}
