import type { ReactNode } from 'react';

export interface SectionHeaderProps {
  icon?: ReactNode;
  title: ReactNode;
  subtitle?: ReactNode;
  right?: ReactNode;
}

export function SectionHeader({ icon, title, subtitle, right }: SectionHeaderProps) {
  return (
    <div className="mb-3 flex items-center gap-3">
      {icon !== undefined && (
        <div className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-white/5">{icon}</div>
      )}
      <div className="min-w-0 flex-1">
        <div className="text-[15px] font-medium">{title}</div>
        {subtitle !== undefined && <div className="text-xs text-(--text-tertiary)">{subtitle}</div>}
      </div>
      {right}
    </div>
  );
}
