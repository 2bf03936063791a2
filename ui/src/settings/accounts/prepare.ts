// Prepares a graphic signature from a chosen file: PNG and JPEG decoded and drawn at their own
// size, a PDF's first page rendered (loaded only then), the drawn part cut out and encoded under
// the size limit with high-quality smoothing. Nothing is stored until the form is saved.
import type { GraphicSignature } from "../../bridge/records";
import { signatureTexts as T } from "../../texts/accounts";
import { fill } from "../../texts/format";
import {
  SIGNATURE_LIMITS,
  SignatureError,
  checkSignatureFile,
  contentBounds,
  displaySize,
  encodeWithinLimit,
  imageTooLarge,
  type Rect,
} from "./signature";

type Mime = "image/png" | "image/jpeg";

function surface(width: number, height: number): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) throw new SignatureError(T.noSurface);
  return { canvas, context };
}

async function drawImage(file: File): Promise<HTMLCanvasElement> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw new SignatureError(T.unreadable);
  }
  try {
    if (imageTooLarge(bitmap.width, bitmap.height)) throw new SignatureError(T.tooLarge);
    const { canvas, context } = surface(bitmap.width, bitmap.height);
    context.drawImage(bitmap, 0, 0);
    return canvas;
  } finally {
    bitmap.close();
  }
}

function pixelsOf(canvas: HTMLCanvasElement): ImageData {
  const context = canvas.getContext("2d");
  if (!context) throw new SignatureError(T.noSurface);
  try {
    return context.getImageData(0, 0, canvas.width, canvas.height);
  } catch {
    throw new SignatureError(T.unreadable);
  }
}

function encodeCut(source: HTMLCanvasElement, cut: Rect, mime: Mime) {
  return encodeWithinLimit(cut.width, cut.height, (width, height) => {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (!context) return null;
    if (mime === "image/jpeg") {
      context.fillStyle = "#ffffff";
      context.fillRect(0, 0, width, height);
    }
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    context.drawImage(source, cut.x, cut.y, cut.width, cut.height, 0, 0, width, height);
    const url = mime === "image/jpeg" ? canvas.toDataURL(mime, SIGNATURE_LIMITS.jpegQuality) : canvas.toDataURL(mime);
    const comma = url.indexOf(",");
    return comma < 0 ? null : url.slice(comma + 1);
  });
}

async function prepare(file: File): Promise<GraphicSignature> {
  const kind = checkSignatureFile(file.name, file.size, file.type);
  let source: HTMLCanvasElement;
  if (kind === "pdf") {
    const { renderFirstPage } = await import("./pdfPage");
    source = await renderFirstPage(new Uint8Array(await file.arrayBuffer()));
  } else source = await drawImage(file);
  const mime: Mime = kind === "jpeg" ? "image/jpeg" : "image/png";
  const pixels = pixelsOf(source);
  const cut = contentBounds(pixels.data, pixels.width, pixels.height);
  if (!cut) throw new SignatureError(T.blank);
  const encoded = encodeCut(source, cut, mime);
  return {
    fileName: file.name,
    mimeType: mime,
    data: encoded.data,
    ...displaySize(encoded.pixelWidth, encoded.pixelHeight),
    pixelWidth: encoded.pixelWidth,
    pixelHeight: encoded.pixelHeight,
  };
}

// The prepared signature, or an Error whose message is the text the form shows.
export async function prepareSignature(file: File): Promise<GraphicSignature> {
  try {
    return await prepare(file);
  } catch (error) {
    const reason = error instanceof Error && error.message ? error.message : T.unknown;
    throw new Error(fill(T.failed, { file: file.name, reason }), { cause: error });
  }
}
