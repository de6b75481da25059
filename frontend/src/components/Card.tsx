import type { ReactNode } from 'react';

export interface CardProps {
  children?: ReactNode;
  className?: string;
  padding?: boolean;
}

/** A panel in the shared glass style. */
export function Card({ children, className = '', padding = true }: CardProps) {
  return <div className={['glass', padding ? 'p-5' : '', className].filter(Boolean).join(' ')}>{children}</div>;
}
