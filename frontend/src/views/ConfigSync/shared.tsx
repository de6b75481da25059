// Pieces the tabs of the config sync screen share: labels, the notice type,
// the error text and three small display components.

import type { ReactNode } from 'react';

import { errorMessage } from '../../bridge';
import type { ConfigGame, ConfigSection } from '../../bridge';

export const gameLabels: Readonly<Record<ConfigGame, string>> = { vorn: 'Vorn', qv: 'QV' };
export const sectionLabels: Readonly<Record<ConfigSection, string>> = {
  mouse_keyboard: '键鼠',
  controller: '手柄',
  fov: 'FOV',
};
export const configSections: readonly ConfigSection[] = ['mouse_keyboard', 'controller', 'fov'];
export const configGames: readonly ConfigGame[] = ['vorn', 'qv'];

export interface SyncNotice {
  kind: 'success' | 'error';
  text: string;
}

/** The text an error notice shows for any caught failure. */
export const errorText = (err: unknown): string => errorMessage(err);

const dateTime = new Intl.DateTimeFormat('zh-CN', {
  year: 'numeric',
  month: 'numeric',
  day: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
});

/** Local date and time, e.g. 2025/3/7 14:05:09; "—" when the moment cannot be read. */
export function formatDateTime(moment: unknown): string {
  if (typeof moment !== 'number' && typeof moment !== 'string') return '—';
  const date = new Date(moment);
  return Number.isNaN(date.getTime()) ? '—' : dateTime.format(date);
}

const sectionTagClasses: Record<ConfigSection, string> = {
  mouse_keyboard: 'bg-[#5b8def]/20 text-[#9dbaf5]',
  controller: 'bg-purple-500/20 text-purple-200',
  fov: 'bg-amber-500/20 text-amber-200',
};

export function SectionTag({ section }: { section: ConfigSection }) {
  return (
    <span className={`shrink-0 rounded px-1.5 py-px text-[9px] ${sectionTagClasses[section]}`} data-testid="section-tag">
      {sectionLabels[section]}
    </span>
  );
}

export function FilterChip({ active, onClick, children }: { active: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={`rounded-full border px-3 py-1 text-xs transition ${
        active
          ? 'border-[#5b8def] bg-[#5b8def]/15 text-white'
          : 'border-white/10 text-(--text-tertiary) hover:text-(--text-secondary)'
      }`}
    >
      {children}
    </button>
  );
}

export function EmptyNote({ text }: { text: string }) {
  return (
    <div className="py-12 text-center text-sm text-(--text-tertiary)" data-testid="empty-note">
      {text}
    </div>
  );
}
