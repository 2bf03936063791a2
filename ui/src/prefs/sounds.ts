// Short sounds of the application, served from the program's assets.
export const SOUNDS = [
  "01_mail_received",
  "02_send_success",
  "03_send_failed",
  "04_calendar_reminder",
  "05_draft_saved",
  "06_archive",
  "07_delete",
  "08_ui_click",
] as const;
export type SoundName = (typeof SOUNDS)[number];

const VOLUME = 0.6;

// A sound that cannot play is skipped.
export function playSound(name: SoundName, enabled: boolean): void {
  if (!enabled) return;
  try {
    const audio = new Audio(`/sounds/${name}.wav`);
    audio.volume = VOLUME;
    const playing = audio.play() as Promise<void> | undefined;
    playing?.catch(() => undefined);
  } catch {
    // no audio output
  }
}
